// Exchange with the board: request framing, answer reading and checking,
// and the link set-up on the selected port.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

class tChnVirt;
class TMemoLines;

// Protocol state, one set per program.
extern char BoardAddress;      // "0" to "7"
extern bool LogAnswers;        // log every valid answer text
extern uint16_t ReplyTimeout;  // 2 ms waits, plus one, allowed per awaited byte
extern uint8_t TxBuffer[128];
extern uint8_t TxLength;
extern uint8_t RxBuffer[128];
extern std::string Answer;              // text of the last valid answer; empty after a rejected one
extern tChnVirt* Link;                  // the serial channel to the board
extern uint8_t ComIndex;                // 0 to 3 for COM1 to COM4
extern std::string ChannelDescription;  // what the link reported of itself at the last bring-up

constexpr uint8_t SOH = 0x01;
constexpr uint8_t ETX = 0x03;
constexpr uint8_t CR = 0x0D;
constexpr size_t CommandMax = sizeof TxBuffer - 4;  // longest command text that fits a frame
// Longest answer text accepted before its CR; the longest real answer has 63.
constexpr size_t AnswerMax = 128;
// Bytes skipped while looking for the start of an answer before giving up.
constexpr size_t StraySkipMax = 1024;

// Failure reasons written after the failure line's asterisks.
namespace Reason {
inline constexpr const char* NoAnswer = "Chybi odpoved";
inline constexpr const char* NoAddress = "Chybi adresa";
inline constexpr const char* WrongAddress = "Spatna Adresa";
inline constexpr const char* NoCR = "Chybi CR";
inline constexpr const char* NoCRC = "Chybi CRC";
inline constexpr const char* BadCRC = "Vadne CRC";
}  // namespace Reason
inline constexpr const char* FailurePrefix = "**********  ";

void SendFrame();
void SendCommandChar(char c);
void SendCommand(const std::string& Text);
void SendSetTime();
// Builds the set-clock request for the given local time into TxBuffer.
void BuildSetTimeFrame(const std::tm& Local);
// True when no byte came in time (b untouched), false when a byte was read.
bool ReadByteTimed(uint8_t& b);
// True when a valid answer was read into Answer.
bool ReadAnswer();

// Link set-up.
int InitLink(TMemoLines* Memo);
int OpenLink();

// Unit start: BoardAddress "0", LogAnswers false.
void prik_232_Init();
