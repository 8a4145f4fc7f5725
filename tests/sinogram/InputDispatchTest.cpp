/*
 * Drives InitInputFiles() with different sets of inputs and checks which reader runs, in what
 * order, and which lines are printed when one fails. An Inputs object holds the arguments by name
 * and its Run() passes them on. The fixture writes small valid files for prompts, normalization,
 * randoms and scatter, so a test provokes a failure by naming a file that does not exist. The last
 * tests cover the conversion table, the crystal map and the state set by the constructor.
 */
#include "SinoTestFixtures.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace sinofixtures;
using testsupport::ScratchDirTest;

namespace
{
const std::string kDispatch = "***** oSinoModeCreation::InitInputFiles() -> ";

// Runs InitInputFiles with every input given by name (empty: not given).
struct Inputs
{
  // Declared in the order of the parameters of InitInputFiles(). All are strings, so a swap in
  // Run() would compile and send a file to the wrong reader.
  std::string m_Float, m_NetTrue, m_Prompts, m_ListMode, m_Randoms, m_Scatter, m_Normalization, m_Attenuation;
  int m_AttenuationType = -1;
  float m_Offset = 0.0f;

  // Const, so that the rows of a const table can be run directly.
  int Run(oSinoModeCreation& a_Converter) const
  {
    return a_Converter.InitInputFiles(m_Float, m_NetTrue, m_Prompts, m_ListMode, m_Randoms, m_Scatter,
                                      m_Normalization, m_Attenuation, m_AttenuationType, m_Offset, false);
  }
};
}  // namespace

class InputDispatch : public ScratchDirTest
{
  protected:
    void SetUp() override
    {
      ScratchDirTest::SetUp();
      // Prompts of 3 sinograms x 1 view x 2 elements, hence the 6 values in the normalization and
      // randoms files below. Changing these sizes means changing those files too.
      PromptHeader fixture;
      fixture.m_NbSinograms = 3;
      fixture.m_NbViews = 1;
      fixture.m_NbElements = 2;
      WriteFloatPrompts("prompts.s.hdr", fixture);
      WriteLines("n.hdr", {"name of data file:=norm.n"});
      WriteFloats("norm.n", std::vector<float>(6, 1.0f));
      WriteLines("r.hdr", {"name of data file:=randoms.s"});
      WriteFloats("randoms.s", std::vector<float>(6, 3.0f));
      WriteLines("sc.hdr", {"name of data file:=scatter.s"});
      // Scatter is stored by plane and not by sinogram: 127 planes x 1 view x 2 elements = 254
      // values.
      WriteFloats("scatter.s", std::vector<float>(254, 1.0f));
    }
};

TEST_F(InputDispatch, FullRunOfTheGivenInputs)
{
  Inputs inputs;
  inputs.m_Prompts = "prompts.s.hdr";
  inputs.m_Randoms = "r.hdr";
  inputs.m_Scatter = "sc.hdr";
  inputs.m_Normalization = "n.hdr";
  auto converter = MakeConverter(1);
  const std::vector<std::string> out = OutLines([&] { EXPECT_EQ(inputs.Run(*converter), 0); });
  // front() and back() on an empty vector are undefined, so the test must stop here if nothing was
  // printed.
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front(), "oSinoModeCreation::InitInputFile() -> Initialize input file(s)");
  EXPECT_EQ(out.back(), "oSinoModeCreation::InitInputFile() -> Finish initializing input file(s)");
  EXPECT_TRUE(converter->m_InputInitialized);
  EXPECT_TRUE(converter->m_FloatPromptsLoaded);
  EXPECT_TRUE(converter->m_RandomLoaded);
  EXPECT_TRUE(converter->m_ScatterLoaded);
  EXPECT_TRUE(converter->m_NormalizationLoaded);
  EXPECT_FALSE(converter->m_AttenuationLoaded);
  // With no attenuation given, the type keeps the -1 that was passed in.
  EXPECT_EQ(converter->m_AttenuationType, -1);
  EXPECT_EQ(converter->m_NbReplicates, 1);
  // All random bins hold 3, so the expected rate is 3 / 600 whichever bin is asked for.
  EXPECT_EQ(converter->ComputeRandomRate(0, 0, 2), 3.0f / 600.0f);
}

TEST_F(InputDispatch, FailureLinesInOrder)
{
  struct Case
  {
    const char* m_Name;
    Inputs m_Inputs;
    std::vector<std::string> m_Errors;
  };
  // Neither file exists, yet the only error expected is about the number of main inputs: that
  // check comes before any file is opened.
  Inputs twoMain;
  twoMain.m_Prompts = "absent.hdr";
  twoMain.m_Float = "absent_too.hdr";
  // These three files exist and are valid, but corrections alone do not make an input.
  Inputs noMain;
  noMain.m_Randoms = "r.hdr";
  noMain.m_Scatter = "sc.hdr";
  noMain.m_Normalization = "n.hdr";
  Inputs badPrompts;
  badPrompts.m_Prompts = "absent.hdr";
  Inputs badRandoms;
  badRandoms.m_Prompts = "prompts.s.hdr";
  badRandoms.m_Randoms = "absent.hdr";
  // Starts from the previous case and replaces the bad randoms with good ones, so the run gets one
  // reader further and fails at the scatter.
  Inputs badScatter = badRandoms;
  badScatter.m_Randoms = "r.hdr";
  badScatter.m_Scatter = "absent.hdr";
  Inputs badNorm;
  badNorm.m_Prompts = "prompts.s.hdr";
  badNorm.m_Normalization = "absent.hdr";
  // Kept out of the table because only the dispatch line, the second of two, has its text checked
  // for this input.
  Inputs attenuation;
  attenuation.m_Prompts = "prompts.s.hdr";
  attenuation.m_Normalization = "n.hdr";
  attenuation.m_Attenuation = "mumap.hdr";
  attenuation.m_AttenuationType = 0;

  const std::vector<Case> cases = {
    {"two main inputs", twoMain, {kDispatch + "Please provide only one sort of input file !"}},
    {"no main input", noMain, {kDispatch + "Please provide an input file !"}},
    {"prompts",
     badPrompts,
     {"***** oSinoModeCreation::InitPrompt() -> Input prompt sinogram header 'absent.hdr' is missing or corrupted !",
      kDispatch + "An error occured while initalizing prompts !"}},
    {"randoms",
     badRandoms,
     {"***** oSinoModeCreation::InitRandom() -> Input random sinogram header 'absent.hdr' is missing or corrupted !",
      kDispatch + "An error occured while initalizing randoms !"}},
    {"scatter",
     badScatter,
     {"***** oSinoModeCreation::InitScatter() -> Input scatter sinogram header 'absent.hdr' is missing or corrupted !",
      kDispatch + "An error occured while initalizing scatters !"}},
    {"normalization",
     badNorm,
     {"***** oSinoModeCreation::InitNormalization() -> Input normalization sinogram header 'absent.hdr' is missing or "
      "corrupted !",
      kDispatch + "An error occured while initalizing normalization !"}},
  };
  for (const Case& c : cases)
  {
    // A new converter for each row, so nothing loaded by one case can affect the next.
    auto converter = MakeConverter();
    const std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(c.m_Inputs.Run(*converter), 1) << c.m_Name; });
    EXPECT_EQ(errors, c.m_Errors) << c.m_Name;
  }

  // An attenuation reader that this build lacks fails the run, with the
  // dispatch line last; the type is stored before the reader runs.
  auto converter = MakeConverter();
  const std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(attenuation.Run(*converter), 1); });
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1], kDispatch + "An error occured while initalizing attenuation !");
  EXPECT_EQ(converter->m_AttenuationType, 0);
}

TEST_F(InputDispatch, FloatInputSkipsRandomsAndScatter)
{
  Inputs inputs;
  // No such file is written, so the run ends in an error. The warning about ignored corrections
  // must come before it, which gives three lines: the warning, the reader's own error and the
  // dispatch line.
  inputs.m_Float = "float.hdr";
  inputs.m_Randoms = "r.hdr";
  auto converter = MakeConverter();
  const std::vector<std::string> errors = ErrLines([&] { EXPECT_EQ(inputs.Run(*converter), 1); });
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], "!!!!! oSinoModeCreation::InitInputFiles() -> Scatter and random corrections are ignored when "
                       "providing a float sinogram !");
  EXPECT_EQ(errors[2], kDispatch + "An error occured while initalizing float sinogram !");
  // r.hdr is valid, so the randoms are absent because they were skipped and not because reading
  // them failed.
  EXPECT_FALSE(converter->m_RandomLoaded);
}

TEST_F(InputDispatch, TimeOffsetInMilliseconds)
{
  // The offset is turned into milliseconds and truncated toward zero: 1.9999 s gives 1999.9 and is
  // kept as 1999.
  const std::vector<std::pair<float, int>> cases = {{0.0f, 0}, {1.9999f, 1999}, {2.5f, 2500}, {-1.5f, -1500}};
  for (const auto& c : cases)
  {
    Inputs inputs;
    // The run may fail, because the offset is stored before the prompts are read. This spares
    // writing a valid input for each offset.
    inputs.m_Prompts = "absent.hdr";
    inputs.m_Offset = c.first;
    auto converter = MakeConverter();
    // Used only to keep the expected error lines out of the test output; the returned lines are
    // dropped.
    ErrLines([&] { EXPECT_EQ(inputs.Run(*converter), 1); });
    EXPECT_EQ(converter->m_TimeOffsetMs, c.second) << c.first;
  }
}

TEST_F(InputDispatch, ConversionTableAndCrystalMap)
{
  // No input has been read on this converter, which is the state that makes the first table call
  // below fail.
  oSinoModeCreation converter("mmr", 1, true, 12345, 0, 1.0);
  EXPECT_EQ(converter.m_Seed, 12345u);
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter.InitConversionTable("span.txt"), 1); }),
            (std::vector<std::string>{"***** oSinoModeCreation::InitConversionTable() -> Cannot initialize conversion "
                                      "table before net trues !"}));
  // A refused call leaves no half-made table, and the same converter can still get one from the
  // next call.
  EXPECT_EQ(converter.mp_Table, nullptr);
  EXPECT_EQ(converter.InitConversionTable(""), 0);
  ASSERT_NE(converter.mp_Table, nullptr);
  EXPECT_EQ(converter.InitCrystalMap("", true), 0);
  // Only the last line is compared, the one InitCrystalMap() adds after whatever was printed
  // before it.
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter.InitCrystalMap("absent.tcm", true), 1); }).back(),
            "***** oSinoModeCreation::InitCrystalMap() -> An error occured when reading the crystal map !");
}

TEST(SinoConverterConstruction, EachConverterSeedsTheGeneratorWithItsSeed)
{
  oSinoModeCreation first("mmr", 1, true, 4242, 0, 1.0);
  // random() draws from one generator shared by the whole process. Two draws move it on, so the
  // second converter yields the first number again only if its constructor seeds the generator
  // anew. Creating a converter therefore also restarts the sequence for any other converter in
  // use.
  const long firstDraw = random();
  random();
  oSinoModeCreation second("mmr", 1, false, 4242, 0, 1.0);
  EXPECT_EQ(random(), firstDraw);
  EXPECT_EQ(second.m_Seed, 4242u);
  EXPECT_FALSE(second.m_MergedSiddon);
  // From here on, the values a converter holds before any input is read. -1 marks a span, scatter
  // fraction or attenuation type not yet known.
  EXPECT_EQ(second.m_Span, -1);
  EXPECT_EQ(second.m_Isotope, "INF");
  EXPECT_EQ(second.m_PatientOrientation, "UNKNOWN");
  EXPECT_EQ(second.m_ScatterFraction, -1.0);
  EXPECT_EQ(second.m_AttenuationType, -1);
  EXPECT_EQ(second.m_DeadTimeFactor, 1.0f);
  EXPECT_TRUE(second.m_HalfVoxelShift);
}
