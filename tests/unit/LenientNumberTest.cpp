#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "inspect/LenientNumber.h"

namespace launcher {
namespace {

struct NumberCase {
  std::wstring text;
  double expected;
};

TEST(LenientNumber, ReadsTheLeadingNumberAndRoundsHalvesToEven) {
  const NumberCase cases[] = {
      {L"22631", 22631},
      {L"", 0},
      {L"abc", 0},
      {L"   ", 0},
      {L".", 0},
      {L"-", 0},
      {L"22 000", 22000},
      {L"\t22\n000 ", 22000},
      {L"22000.5", 22000},
      {L"22001.5", 22002},
      {L"22000.49", 22000},
      {L"22000.51", 22001},
      {L"0.5", 0},
      {L"1.5", 2},
      {L".5", 0},
      {L"2.", 2},
      {L"-2.5", -2},
      {L"-40000", -40000},
      {L"+7", 7},
      {L"19045abc", 19045},
      {L"1.2.3", 1},
      {L"12,5", 12},
      {L"40000", 40000},
      {L"\r22000", 0},
      {L"0022000", 22000},
      {L"2.50000", 2},
      {L"2.50001", 3},
      {L"3.5", 4},
      {L"-3.5", -4},
      {L"-0.4", 0},
      {L"12-3", 12},
      {L"1+2", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "text \"" << std::string(c.text.begin(), c.text.end()) << "\"");
    EXPECT_EQ(ReadLeadingNumberRounded(c.text), c.expected);
  }
}

TEST(LenientNumber, DigitRunsOfAnyLengthNeverFail) {
  const double thirtyNines = ReadLeadingNumberRounded(std::wstring(30, L'9'));
  EXPECT_GT(thirtyNines, 9.9e29);
  EXPECT_LT(thirtyNines, 1.1e30);
  EXPECT_TRUE(std::isinf(ReadLeadingNumberRounded(std::wstring(400, L'9'))));
  EXPECT_EQ(ReadLeadingNumberRounded(L"0." + std::wstring(400, L'0') + L"1"), 0);
}

}  // namespace
}  // namespace launcher
