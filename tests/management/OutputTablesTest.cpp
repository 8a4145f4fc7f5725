// Frame and coefficient lists and curve tables of the output manager, and the
// directory check that every image, list and table writer makes first.
#include "OutputWritersFixture.h"
#include "oOutputManager.h"

#include <filesystem>

using namespace testsupport;

namespace
{
// Has no newline and no value columns, because each expected text appends its own "\tValue"
// endings. In the tables the legend comes last, after the rows and one blank line.
const char* const kTimeLegend = "Frame #\tStart (sec)\tStop (sec)\tDuration (sec)";
}  // namespace

TEST_F(OutputWriters, FrameAndCoefficientLists)
{
  // m_Text is the complete expected file, compared byte for byte, so a missing final newline or an
  // extra line fails the case.
  struct Case
  {
    std::function<int(oOutputManager&)> m_Call;
    std::string m_File;
    std::string m_Text;
  };
  // The iteration argument counts from zero while the names count from one: 9 gives "it10". For
  // frames -1 selects the "bkprj" name instead, but for coefficients it goes through the same
  // addition and gives "it0". A count of 0 or -2 is written as it stands, with no header lines,
  // and still returns 0. Both of those cases write run1_it1.dyn, so the second must replace the
  // first one's text.
  const Case cases[] = {
    {[](oOutputManager& m) { return m.SaveDynFrame(3, 9, false); }, "run1_it10.dyn",
     "3\nrun1_it10_fr1.i.hdr\nrun1_it10_fr2.i.hdr\nrun1_it10_fr3.i.hdr\n"},
    {[](oOutputManager& m) { return m.SaveDynFrame(3, -1, false); }, "run1_bkprj.dyn",
     "3\nrun1_bkprj_fr1.i.hdr\nrun1_bkprj_fr2.i.hdr\nrun1_bkprj_fr3.i.hdr\n"},
    {[](oOutputManager& m) { return m.SaveDynFrame(3, 9, true); }, "run1_it10_smth.dyn",
     "3\nrun1_it10_fr1_smth.i.hdr\nrun1_it10_fr2_smth.i.hdr\nrun1_it10_fr3_smth.i.hdr\n"},
    {[](oOutputManager& m) { return m.SaveDynFrame(0, 0, false); }, "run1_it1.dyn", "0\n"},
    {[](oOutputManager& m) { return m.SaveDynFrame(-2, 0, false); }, "run1_it1.dyn", "-2\n"},
    {[](oOutputManager& m) { return m.SaveDynCoefficients(2, 0, true); }, "run1_it1_smth.tbf",
     "2\nrun1_it1_tf1_smth.i.hdr\nrun1_it1_tf2_smth.i.hdr\n"},
    {[](oOutputManager& m) { return m.SaveDynCoefficients(2, 4, false); }, "run1_it5.tbf",
     "2\nrun1_it5_tf1.i.hdr\nrun1_it5_tf2.i.hdr\n"},
    // Coefficient lists have no backprojection form.
    {[](oOutputManager& m) { return m.SaveDynCoefficients(1, -1, false); }, "run1_it0.tbf", "1\nrun1_it0_tf1.i.hdr\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_File);
    oOutputManager& manager = Manager("run1", 2);
    // The manager is built before the capture starts, so anything its constructor prints at
    // verbose level 2 stays out of the outcome.
    const Outcome outcome = Capture([&] { return c.m_Call(manager); });
    EXPECT_EQ(outcome.m_Result, 0);
    // The lists print no progress line, whatever the verbose level.
    EXPECT_EQ(outcome.m_Stdout, "");
    EXPECT_EQ(outcome.m_Stderr, "");
    EXPECT_EQ(ReadFile("run1/" + c.m_File), c.m_Text);
  }
}

// A list names exactly the headers that the image writers create.
TEST_F(OutputWriters, ListsNameTheWrittenHeaders)
{
  const float volume[2] = {1.0f, 2.0f};
  oOutputManager& manager = Manager();
  // The returned Outcome is dropped here, so the result has to be checked inside the lambda.
  Capture([&] {
    // Collects the results with a bitwise or: one nonzero result keeps the sum nonzero, whatever
    // later calls return.
    int failed = 0;
    // The writers take a zero-based frame, so 0 to 2 at iteration 9 must give the headers fr1 to
    // fr3 of it10 that the list names.
    for (int frame = 0; frame < 3; frame++)
      failed |= manager.SaveFrame(volume, 2, 1, 1, 1, 1, 1, 9, frame, 1, 0, "F-18", 1, 1, 1, "");
    for (int function = 0; function < 2; function++)
      failed |= manager.SaveCoefficients(volume, 2, 1, 1, 1, 1, 1, 0, function, 1, true, "");
    // Count, iteration and smoothing flag must agree with the loops above: 3 frames at iteration 9
    // unsmoothed, and 2 functions at iteration 0 smoothed. Change one side alone and the lists
    // name headers that were not written.
    failed |= manager.SaveDynFrame(3, 9, false);
    failed |= manager.SaveDynCoefficients(2, 0, true);
    EXPECT_EQ(failed, 0);
    return failed;
  });
  for (const std::string list : {"run1/run1_it10.dyn", "run1/run1_it1_smth.tbf"})
  {
    const std::vector<std::string> lines = SplitLines(ReadFile(list));
    // Must stop the test here, because the next line reads lines[0] and a list holding just its
    // count would leave nothing to look up.
    ASSERT_GE(lines.size(), 2u) << list;
    // The first line is the number of headers that follow: the frame list has 4 lines, so it must
    // begin with "3".
    EXPECT_EQ(std::to_string(lines.size() - 1), lines[0]);
    // Listed names are relative to the output directory, so the directory has to be put in front
    // before looking for the file.
    for (size_t i = 1; i < lines.size(); i++) EXPECT_TRUE(FileExists("run1/" + lines[i])) << lines[i];
  }
}

TEST_F(OutputWriters, InputFunctionTable)
{
  // The duration is an input of its own, given here consistently with the times: 150.5 - 60 =
  // 90.5.
  const float start[2] = {0.0f, 60.0f}, stop[2] = {60.0f, 150.5f}, duration[2] = {60.0f, 90.5f};
  const float values[2] = {1234.5f, 1.5e-7f};
  struct Case
  {
    int m_NbFrames;
    std::string m_Text;
  };
  // Zero and negative counts give no rows but still the blank line and the legend. They run after
  // the two-row case on the same file name, so rows left from an earlier case would show up.
  const Case cases[] = {
    {1, std::string("1\t0\t60\t60\t1234.5\n\n") + kTimeLegend + "\tValue\n"},
    {2, std::string("1\t0\t60\t60\t1234.5\n2\t60\t150.5\t90.5\t1.5e-07\n\n") + kTimeLegend + "\tValue\n"},
    {0, std::string("\n") + kTimeLegend + "\tValue\n"},
    {-1, std::string("\n") + kTimeLegend + "\tValue\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_NbFrames);
    oOutputManager& manager = Manager("run1", 1);
    const Outcome outcome = Capture([&] { return manager.SaveInputFunction(c.m_NbFrames, start, stop, duration, values); });
    EXPECT_EQ(outcome.m_Result, 0);
    // The progress line is expected at verbose level 1 for each count, even when there are no rows
    // to write.
    EXPECT_EQ(outcome.m_Stdout, "  --> Saving input function as 'run1/run1_input_function.txt' ...\n");
    EXPECT_EQ(outcome.m_Stderr, "");
    EXPECT_EQ(ReadFile("run1/run1_input_function.txt"), c.m_Text);
  }
}

TEST_F(OutputWriters, BasisFunctionTables)
{
  const float start[2] = {0.0f, 10.0f}, stop[2] = {10.0f, 30.0f}, duration[2] = {10.0f, 20.0f};
  // 1234567 has seven significant digits and is expected as 1.23457e+06, which pins the default
  // six-digit stream format.
  const float first[2] = {1.0f, 0.5f}, second[2] = {0.0f, 0.25f}, third[2] = {-3.0f, 1234567.0f};
  // One pointer per function, each to its values by frame. A table row therefore takes the same
  // element from each array: row 1 ends with 1, 0 and -3.
  const float* functions[3] = {first, second, third};
  const std::string rows = "1\t0\t10\t10\t1\t0\t-3\n2\t10\t30\t20\t0.5\t0.25\t1.23457e+06\n";
  const std::string legend3 = std::string(kTimeLegend) + "\tValue1\tValue2\tValue3\n";
  struct Case
  {
    bool m_Convolved;
    int m_NbFrames, m_NbFunctions;
    std::string m_File, m_Progress, m_Text;
  };
  // Plain and convolved tables share the same layout and differ in file name and progress wording.
  // The legend numbers its value columns from 1 and follows the function count, even with zero
  // frames.
  const Case cases[] = {
    {false, 2, 3, "run1_basis_functions.txt", "  --> Saving time-basis functions as 'run1/run1_basis_functions.txt' ...\n",
     rows + "\n" + legend3},
    {true, 2, 3, "run1_convolved_basis_functions.txt",
     "  --> Saving convolved time-basis functions as 'run1/run1_convolved_basis_functions.txt' ...\n", rows + "\n" + legend3},
    {false, 0, 2, "run1_basis_functions.txt", "  --> Saving time-basis functions as 'run1/run1_basis_functions.txt' ...\n",
     std::string("\n") + kTimeLegend + "\tValue1\tValue2\n"},
    // No function: the rows hold the frame times only.
    {true, 1, 0, "run1_convolved_basis_functions.txt",
     "  --> Saving convolved time-basis functions as 'run1/run1_convolved_basis_functions.txt' ...\n",
     std::string("1\t0\t10\t10\n\n") + kTimeLegend + "\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_File + " " + std::to_string(c.m_NbFrames));
    oOutputManager& manager = Manager("run1", 1);
    const Outcome outcome = Capture([&] {
      // Both methods take the same arguments, so a flag is enough to choose between them.
      return c.m_Convolved ? manager.SaveConvolvedBasisFunctions(c.m_NbFrames, c.m_NbFunctions, start, stop, duration, functions)
                           : manager.SaveBasisFunctions(c.m_NbFrames, c.m_NbFunctions, start, stop, duration, functions);
    });
    EXPECT_EQ(outcome.m_Result, 0);
    EXPECT_EQ(outcome.m_Stdout, c.m_Progress);
    EXPECT_EQ(outcome.m_Stderr, "");
    EXPECT_EQ(ReadFile("run1/" + c.m_File), c.m_Text);
  }
  // Verbose 0: no progress line.
  oOutputManager& quiet = Manager("run1", 0);
  const Outcome outcome = Capture([&] { return quiet.SaveBasisFunctions(2, 3, start, stop, duration, functions); });
  EXPECT_EQ(outcome.m_Result, 0);
  EXPECT_EQ(outcome.m_Stdout, "");
}

// Provokes two different failures. A link to /dev/full can be opened but refuses the data, which
// must be reported as a failure to write. A directory standing at the file's path cannot be opened
// for writing, which must be reported as a failure to create.
TEST_F(OutputWriters, TableFailures)
{
  namespace fs = std::filesystem;
  // A single zero serves as start, stop, duration and value, which is enough because the table
  // calls ask for one frame and one function.
  const float times[1] = {0.0f};
  const float* functions[1] = {times};
  struct Case
  {
    bool m_FullDisk;  // else the path is a directory
    std::string m_File;
    std::function<int(oOutputManager&)> m_Call;
    std::string m_Operation;
  };
  const Case cases[] = {
    {true, "run1_it2.dyn", [](oOutputManager& m) { return m.SaveDynFrame(2, 1, false); }, "SaveDynFrame"},
    {false, "run1_it2.dyn", [](oOutputManager& m) { return m.SaveDynFrame(2, 1, false); }, "SaveDynFrame"},
    {true, "run1_it1.tbf", [](oOutputManager& m) { return m.SaveDynCoefficients(2, 0, false); }, "SaveDynCoefficients"},
    {true, "run1_input_function.txt",
     [&](oOutputManager& m) { return m.SaveInputFunction(1, times, times, times, times); }, "SaveInputFunction"},
    {false, "run1_basis_functions.txt",
     [&](oOutputManager& m) { return m.SaveBasisFunctions(1, 1, times, times, times, functions); }, "SaveBasisFunctions"},
    {true, "run1_convolved_basis_functions.txt",
     [&](oOutputManager& m) { return m.SaveConvolvedBasisFunctions(1, 1, times, times, times, functions); },
     "SaveConvolvedBasisFunctions"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_File);
    // Clears the link or directory of the previous case, since the first two cases use the same
    // name and the second could not be set up over the first. The order matters: remove the old
    // directory, let the manager create a new one, then place the obstacle inside it. remove_all
    // deletes the link itself and leaves /dev/full alone.
    fs::remove_all("run1");
    oOutputManager& manager = Manager("run1", 0);
    if (c.m_FullDisk) fs::create_symlink("/dev/full", "run1/" + c.m_File);
    else fs::create_directory("run1/" + c.m_File);
    const Outcome outcome = Capture([&] { return c.m_Call(manager); });
    EXPECT_EQ(outcome.m_Result, 1);
    EXPECT_EQ(outcome.m_Stderr, "***** oOutputManager::" + c.m_Operation + "() -> Failed to " +
                                  (c.m_FullDisk ? "write" : "create") + " output file 'run1/" + c.m_File + "' !\n");
  }
}

// With the root name "___NO_LOG___" there is no output directory: every
// writer answers with its own line, at any verbose level, and writes nothing.
TEST_F(OutputWriters, EveryWriterRefusesWithoutOutputDirectory)
{
  const float data[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  const float* functions[1] = {data};
  // The first member is the method name as it must appear in the error line, so it has to match
  // the method that the lambda calls.
  const std::pair<const char*, std::function<int(oOutputManager&)>> cases[] = {
    {"SaveWeightMatrix", [&](oOutputManager& m) { return m.SaveWeightMatrix(data, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 1); }},
    {"SaveFrame", [&](oOutputManager& m) { return m.SaveFrame(data, 2, 2, 1, 1, 1, 1, 0, 0, 1, 0, "F-18", 1, 1, 1, ""); }},
    {"SaveOrdinaryImage", [&](oOutputManager& m) { return m.SaveOrdinaryImage(data, 2, 2, 1, 1, 1, 1, 1, 0, "F-18"); }},
    {"SaveOrdinaryMuMap", [&](oOutputManager& m) { return m.SaveOrdinaryMuMap(data, 2, 2, 1, 1, 1, 1, 1, 0, "F-18"); }},
    {"SaveCoefficients", [&](oOutputManager& m) { return m.SaveCoefficients(data, 2, 2, 1, 1, 1, 1, 0, 0, 1, true, ""); }},
    {"SaveDynFrame", [&](oOutputManager& m) { return m.SaveDynFrame(2, 0, false); }},
    {"SaveDynCoefficients", [&](oOutputManager& m) { return m.SaveDynCoefficients(2, 0, false); }},
    {"SaveInputFunction", [&](oOutputManager& m) { return m.SaveInputFunction(1, data, data, data, data); }},
    {"SaveBasisFunctions", [&](oOutputManager& m) { return m.SaveBasisFunctions(1, 1, data, data, data, functions); }},
    {"SaveConvolvedBasisFunctions",
     [&](oOutputManager& m) { return m.SaveConvolvedBasisFunctions(1, 1, data, data, data, functions); }},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.first);
    // Verbose level 2 would let progress lines through, so the empty standard output expected
    // below shows that the directory check comes before them.
    oOutputManager& manager = Manager("___NO_LOG___", 2);
    const Outcome outcome = Capture([&] { return c.second(manager); });
    EXPECT_EQ(outcome.m_Result, 1);
    EXPECT_EQ(outcome.m_Stdout, "");
    EXPECT_EQ(outcome.m_Stderr,
              std::string("***** oOutputManager::") + c.first + "() -> Output directory '___NO_LOG___' is not valid !\n");
    // Looks for any entry at all in the working directory, which catches a file written under an
    // unexpected name as well as a created root directory.
    EXPECT_TRUE(std::filesystem::is_empty("."));
  }
}
