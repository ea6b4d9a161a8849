// The answer reader against random and damaged input: it never reads past
// what came, never keeps control bytes, stays bounded, and either accepts
// with nothing logged or rejects with exactly one failure line.
#include <gtest/gtest.h>

#include <random>

#include "AnswerFuzz.h"
#include "protocol/prik_232.h"

namespace {

std::vector<uint8_t> Frame(const std::string& text, char address = '0')
{
    std::vector<uint8_t> f = {0x03, uint8_t(address)};
    unsigned sum = uint8_t(address);
    for (char c : text) {
        f.push_back(uint8_t(c));
        sum += uint8_t(c);
    }
    f.push_back(0x0D);
    sum += 0x0D;
    f.push_back(uint8_t(sum));
    return f;
}

void CheckInvariants(const AnswerReadResult& r)
{
    EXPECT_LE(r.answer.size(), AnswerMax);
    for (char c : r.answer)
        EXPECT_GE(uint8_t(c), 32);
    if (r.accepted) {
        EXPECT_TRUE(r.log.empty());
    } else {
        EXPECT_TRUE(r.answer.empty());
        ASSERT_EQ(r.log.size(), 1u);
        EXPECT_EQ(r.log[0].rfind("**********  ", 0), 0u);
    }
}

TEST(AnswerReaderRobustness, RandomBytes)
{
    std::mt19937 rng(12345);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> data(rng() % 300);
        for (auto& b : data)
            b = uint8_t(rng() % 8 == 0 ? 0x03 : rng());  // plenty of start bytes
        const auto r = ReadAnswerFromBytes(data.data(), data.size());
        CheckInvariants(r);
    }
}

TEST(AnswerReaderRobustness, EveryDamagedByteOfAFrameIsCaught)
{
    // Changing any one byte after the start byte changes the address, the
    // sum or the text: the answer must be rejected or differ.
    const std::string text = "M" + std::string(62, '5');
    const auto good = Frame(text);
    std::mt19937 rng(7);
    for (size_t i = 1; i < good.size(); ++i) {
        auto bad = good;
        bad[i] = uint8_t(bad[i] ^ (1u + rng() % 255));
        const auto r = ReadAnswerFromBytes(bad.data(), bad.size());
        CheckInvariants(r);
        EXPECT_FALSE(r.accepted && r.answer == text) << "damage at offset " << i;
    }
}

TEST(AnswerReaderRobustness, NoiseWithoutStartBytesBeforeAFrameIsSkipped)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> data(rng() % 200);
        for (auto& b : data) {
            do
                b = uint8_t(rng());
            while (b == 0x03);
        }
        const auto frame = Frame("T4C90");
        data.insert(data.end(), frame.begin(), frame.end());
        const auto r = ReadAnswerFromBytes(data.data(), data.size());
        EXPECT_TRUE(r.accepted);
        EXPECT_EQ(r.answer, "T4C90");
    }
}

}  // namespace
