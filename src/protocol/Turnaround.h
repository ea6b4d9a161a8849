// How long a board takes from a request to the first byte of its answer, as
// learned from recent answers, so that a reader can sleep straight to the
// moment an answer's last byte is due instead of waking for its first.
#pragma once
#include <cstddef>
#include <cstdint>

class TTurnaround {
public:
    // Answers measured before the estimate is used.
    static constexpr size_t Needed = 3;
    // Measurements kept: the estimate rises only when this many answers in a
    // row came later than it (a slower board, not one late answer).
    static constexpr size_t Kept = 8;

    // Whether enough answers were measured to aim at the next one, and the
    // last aim was not missed without a measurement since.
    bool Known() const { return count_ >= Needed && !missed_; }
    // The fastest recent turnaround and a margin for the board's and the
    // machine's jitter: how long after its request an answer's first byte
    // is expected at the latest, in microseconds.
    uint64_t AimMicros() const;
    // An answer whose first byte came `us` after its request.
    void Measured(uint64_t us);
    // An answer that was whole when the reader woke at the aim: the estimate
    // held, so it stands for one more measurement at its own value.
    void Confirmed();
    // An answer that was not whole at the aimed moment, and whose bytes came
    // together (a USB adapter hands them over in bursts) so that they cannot
    // be dated: the next answer is measured.
    void Missed() { missed_ = true; }
    // A new line or board: learn anew.
    void Reset() { *this = TTurnaround{}; }

private:
    uint64_t Fastest() const;

    uint64_t kept_[Kept] = {};
    size_t count_ = 0;  // measurements taken, at most Kept stay
    bool missed_ = false;
};
