// The time offset of every main input: its whole seconds shift the start,
// which is unsigned 32-bit seconds and must stay within 0 .. 4294967295 s
// instead of wrapping.
#include "RawInputFixtures.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace sinofixtures;
using namespace rawinputs;
using testsupport::ScratchDirTest;

namespace
{
// A main input: how to write "in.hdr" (and its data) stating the start
// a_Start, the slot of InitInputFiles it goes to, and its method and noun in
// the error lines.
struct MainInput
{
  std::string m_Method;
  std::string m_Noun;
  std::function<void(const std::string& a_Start)> m_Write;
  std::function<int(oSinoModeCreation&, float)> m_Init;
};

// a_Lines with the line that begins with a_Key replaced by a_Key + a_Value.
std::vector<std::string> Replaced(std::vector<std::string> a_Lines, const std::string& a_Key,
                                  const std::string& a_Value)
{
  for (std::string& line : a_Lines)
    if (line.compare(0, a_Key.size(), a_Key) == 0) line = a_Key + a_Value;
  return a_Lines;
}

const MainInput kPrompts = {
  "InitPrompt", "prompts",
  [](const std::string& a_Start) {
    WriteLines("in.hdr", Replaced(PromptHeader().Lines(), "image relative start time (sec):=", a_Start));
    WriteFloats("prompts.s", std::vector<float>(24, 0.0f));
  },
  [](oSinoModeCreation& a_Converter, float a_Offset) {
    return a_Converter.InitInputFiles("", "", "in.hdr", "", "", "", "", "", -1, a_Offset, false);
  }};

const MainInput kNetTrues = {
  "InitNetTrue", "net-trues",
  [](const std::string& a_Start) {
    WriteLines("in.hdr", Replaced(NetTrueHeader().Lines(), "image relative start time (sec):=", a_Start));
    WriteShorts("n.dat", std::vector<int16_t>(24, 1));
  },
  [](oSinoModeCreation& a_Converter, float a_Offset) {
    return a_Converter.InitInputFiles("", "in.hdr", "", "", "", "", "", "", -1, a_Offset, false);
  }};

const MainInput kListMode = {
  "InitListMode", "list-mode",
  [](const std::string& a_Start) {
    WriteLines("in.hdr", {"!INTERFILE:=", "!name of data file:=lm.l", "isotope name:=F-18",
                          "image duration (sec):=600", "relative time of tracer injection (sec):=" + a_Start});
    // One time tag and one prompt at bin 0.
    std::string words;
    testsupport::AppendUint32(words, 0x80000000u);
    testsupport::AppendUint32(words, 0x40000000u);
    testsupport::WriteFile("lm.l", words);
  },
  [](oSinoModeCreation& a_Converter, float a_Offset) {
    return a_Converter.InitInputFiles("", "", "", "in.hdr", "", "", "", "", -1, a_Offset, false);
  }};

// The float precorrected input states no start: it starts at 0 s.
const MainInput kFloat = {
  "InitFloat", "float sinogram",
  [](const std::string&) {
    WriteLines("in.hdr", FloatHeader().Lines());
    WriteFloats("f.dat", std::vector<float>(24, 1.0f));
  },
  [](oSinoModeCreation& a_Converter, float a_Offset) {
    return a_Converter.InitInputFiles("in.hdr", "", "", "", "", "", "", "", -1, a_Offset, false);
  }};
}  // namespace

class InputTimeOffset : public ScratchDirTest
{
};

TEST_F(InputTimeOffset, StartShiftedWithinTheUnsignedSecondsOrRefused)
{
  struct Case
  {
    const MainInput* mp_Input;
    std::string m_Start;  // as the header states it
    float m_OffsetSeconds;
    uint32_t m_ShiftedStart;  // when accepted
    std::string m_Error;      // after "() -> "; empty: accepted
  };
  const std::vector<Case> cases = {
    // -12 s from 10 s would wrap to 4294967294 s; -10 s gives 0 s.
    {&kPrompts, "10", -12.5f, 0, "Time offset of -12500 ms would make the acquisition start (10 s) negative !"},
    {&kPrompts, "10", -10.9f, 0, ""},
    // 2,000,000 s from 4,292,967,296 s would pass the largest start and
    // wrap to 0 s; from one second less it reaches the largest start.
    {&kPrompts, "4292967296", 2000000.0f, 0,
     "Time offset of 2000000000 ms would make the acquisition start (4292967296 s) pass 4294967295 s !"},
    {&kPrompts, "4292967295", 2000000.5f, 4294967295u, ""},
    {&kPrompts, "4294967295", 1.0f, 0,
     "Time offset of 1000 ms would make the acquisition start (4294967295 s) pass 4294967295 s !"},
    {&kPrompts, "4294967295", 0.5f, 4294967295u, ""},
    {&kNetTrues, "10", -12.5f, 0, "Time offset of -12500 ms would make the acquisition start (10 s) negative !"},
    {&kNetTrues, "4292967296", 2000000.0f, 0,
     "Time offset of 2000000000 ms would make the acquisition start (4292967296 s) pass 4294967295 s !"},
    {&kNetTrues, "4292967295", 2000000.0f, 4294967295u, ""},
    {&kListMode, "10", -11.0f, 0, "Time offset of -11000 ms would make the acquisition start (10 s) negative !"},
    {&kListMode, "4294967000", 296.0f, 0,
     "Time offset of 296000 ms would make the acquisition start (4294967000 s) pass 4294967295 s !"},
    {&kListMode, "4294967000", 295.0f, 4294967295u, ""},
    // From 0 s even the largest offset (2,147,483 s in 32-bit ms) stays
    // within the range.
    {&kFloat, "", -1.5f, 0, "Time offset of -1500 ms would make the acquisition start (0 s) negative !"},
    {&kFloat, "", 2147483.0f, 2147483u, ""},
  };
  for (const Case& c : cases)
  {
    const std::string name = c.mp_Input->m_Method + " " + c.m_Start + " " + std::to_string(c.m_OffsetSeconds);
    c.mp_Input->m_Write(c.m_Start);
    auto converter = MakeConverter();
    const bool refused = !c.m_Error.empty();
    const std::vector<std::string> errors =
      ErrLines([&] { EXPECT_EQ(c.mp_Input->m_Init(*converter, c.m_OffsetSeconds), refused ? 1 : 0) << name; });
    const std::vector<std::string> expected =
      refused ? std::vector<std::string>{"***** oSinoModeCreation::" + c.mp_Input->m_Method + "() -> " + c.m_Error,
                                         "***** oSinoModeCreation::InitInputFiles() -> An error occured while "
                                         "initalizing " +
                                           c.mp_Input->m_Noun + " !"}
              : std::vector<std::string>{};
    EXPECT_EQ(errors, expected) << name;
    EXPECT_EQ(converter->m_InputInitialized, !refused) << name;
    // A refused start is left as the header states it.
    const uint32_t start = refused ? static_cast<uint32_t>(std::stoul(c.m_Start.empty() ? "0" : c.m_Start))
                                   : c.m_ShiftedStart;
    EXPECT_EQ(converter->m_StartTime, start) << name;
  }
}
