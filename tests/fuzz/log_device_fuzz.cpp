// libFuzzer target for the log device: any bytes, written in any pieces and
// with any line ends and re-opens, into a memo that may start near its cap.
// The memo never holds more than 501 lines, no memo line is longer than the
// line buffer or holds a CR, and every line end puts at least one line in.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "support/CRTmemo.h"

namespace {

// What the operator is promised, as numbers of their own: the log page keeps
// its last 501 lines, and a line longer than 131 characters goes on in a
// further line.
constexpr int KeptLines = 501;
constexpr size_t LongestLine = 131;

class CountingMemo : public TMemoLines {
public:
    int Count() const override { return int(lines.size()); }
    void DeleteFirst() override
    {
        Require(!lines.empty(), "no delete from an empty memo");
        lines.erase(lines.begin());
    }
    void Append(const std::string& line) override
    {
        Require(line.size() <= LongestLine, "a memo line has at most 131 characters");
        Require(line.find('\r') == std::string::npos, "no CR in a memo line");
        lines.push_back(line);
        ++appended;
    }

    std::vector<std::string> lines;
    long appended = 0;
};

// Reads the input as operations: a byte chooses one, the bytes after it are
// its text.
struct Input {
    const uint8_t* at;
    const uint8_t* end;
    bool More() const { return at < end; }
    uint8_t Byte() { return More() ? *at++ : 0; }
    std::string Text(size_t n)
    {
        n = std::min(n, size_t(end - at));
        std::string s(reinterpret_cast<const char*>(at), n);
        at += n;
        return s;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, data + size};
    CountingMemo memo;
    // The memo starts empty, just below, at or just above the cap.
    const int start = (in.Byte() % 4) == 0 ? 0 : KeptLines - 2 + in.Byte() % 4;
    memo.lines.assign(size_t(start), "old");

    TTextFile file;
    AssignMemo(file, &memo);
    file.Rewrite();
    while (in.More()) {
        const uint8_t op = in.Byte();
        switch (op % 8) {
        case 0:
        case 1:
        case 2:  // a text of up to 300 bytes, CR and LF included
            file.Write(in.Text(size_t(in.Byte()) + (op & 0x40 ? 256 : 0)));
            break;
        case 3: {
            const long before = memo.appended;
            const bool output = file.Mode == TFileMode::Output;
            file.WriteLn();
            Require(!output || memo.appended > before, "a line end puts a line into the memo");
            break;
        }
        case 4: {
            uint32_t n = 0;
            for (int i = 0; i < 4; ++i)
                n = n << 8 | in.Byte();
            file.Write(int32_t(n));
            break;
        }
        case 5:
            (op & 0x10) ? file.Append() : file.Rewrite();
            break;
        case 6:
            file.Reset();
            Require(file.Eof(), "reading finds the end at once");
            file.Write("x");
            Require(file.IOResult == TTextFile::NotOpenForOutput, "no writes while reading");
            break;
        default:
            file.Close();
            break;
        }
        Require(memo.Count() <= std::max(start, KeptLines), "the memo holds at most 501 lines");
    }
    AssignMemo(file, nullptr);
    return 0;
}
