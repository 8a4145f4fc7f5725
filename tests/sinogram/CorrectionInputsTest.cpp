/*
 * Drives the readers and rate accessors of oSinoModeCreation for its three correction inputs
 * (normalisation, randoms, scatter) with small headers and float files written to a scratch
 * directory. The fixture first writes a prompts header, because the readers take their dimensions
 * and the acquisition duration from the prompts and refuse to run before them. A test then writes
 * a correction header and its data, calls the reader, and checks the return code, the exact
 * message lines, the loaded flag and the values or totals that follow. Expected numbers are worked
 * out by hand from these small inputs, so a change to the prompts description shifts many of them
 * together.
 */
#include "SinoTestFixtures.h"

#include <cmath>
#include <functional>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace sinofixtures;
using testsupport::ScratchDirTest;

namespace
{
// Planes are numbered by the sum of the two rings of a pair. The pair (63, 63) is plane 126, so
// with plane 0 there are 127.
const int kNbPlanes = 127;

// One case of a reader's table of headers: accepted without a message when
// a_Error is empty, else refused with exactly that one error line and
// nothing loaded.
void ExpectReaderOutcome(const std::string& a_Name, const std::function<int()>& a_Read, const bool& a_Loaded,
                         const std::string& a_Error)
{
  // -1 is neither of the two codes expected below, so a read that sets no result fails in both
  // branches.
  int result = -1;
  // The read runs inside the capture, so its error lines land in the vector and its return code in
  // result.
  const std::vector<std::string> errors = ErrLines([&] { result = a_Read(); });
  if (a_Error.empty())
  {
    EXPECT_EQ(result, 0) << a_Name;
    EXPECT_TRUE(errors.empty()) << a_Name;
    EXPECT_TRUE(a_Loaded) << a_Name;
    // Leaves before the checks for a refusal, which expect the opposite code and flag.
    return;
  }
  EXPECT_EQ(result, 1) << a_Name;
  EXPECT_EQ(errors, (std::vector<std::string>{a_Error})) << a_Name;
  // a_Loaded is a reference to the converter's own flag, so it is looked at here, after a_Read has
  // run. Passed by value it would hold the state from before the read, and the accepted cases
  // would fail.
  EXPECT_FALSE(a_Loaded) << a_Name;
}
}  // namespace

// Fixture for the correction readers. Its helpers write relative paths and rely on the base class
// having made the scratch directory the working directory. GoogleTest builds a new fixture object
// for each test, so a changed m_Prompts does not reach the next test.
class CorrectionInputs : public ScratchDirTest
{
  protected:
    // The base set-up has to come first: the prompts header is written to a relative path and
    // belongs in the scratch directory. A test that changes m_Prompts must write the header again,
    // since this copy holds the default values.
    void SetUp() override
    {
      ScratchDirTest::SetUp();
      WriteFloatPrompts("prompts.s.hdr", m_Prompts);
    }
    // A converter whose main input (the prompts) is read.
    std::unique_ptr<oSinoModeCreation> Loaded(int a_Verbose = 0, double a_Calibration = 1.0)
    {
      // The calibration value stands for the one given on the command line. It is the factor a
      // normalisation header may replace.
      auto converter = MakeConverter(a_Verbose, a_Calibration);
      // EXPECT is used because ASSERT needs a function returning void. If the prompts fail to
      // load, the converter is still returned and the test goes on with a recorded failure.
      EXPECT_EQ(InitInputs(*converter, "prompts.s.hdr", "", "", ""), 0);
      return converter;
    }
    // Scatter planes of the small format: plane p holds {p, p + 0.5}.
    void WriteScatter(const std::string& a_Header, int a_ExtraValues = 0)
    {
      // The data file is scatter.s whatever the header is called. Two calls in one test therefore
      // share, and overwrite, the same data.
      WriteLines(a_Header, {"!INTERFILE:=", "!name of data file:=scatter.s"});
      std::vector<float> values;
      for (int p = 0; p < kNbPlanes; p++)
      {
        // Element 0 holds the plane number and element 1 half a count more, so one value tells
        // both which plane and which element was read. Plane 3, element 1 gives 3.5.
        values.push_back(static_cast<float>(p));
        values.push_back(p + 0.5f);
      }
      // Appends values behind the last plane. With a_ExtraValues = 0 the size stays at 127 x 2 =
      // 254 and nothing is added; with 50 the file holds 304 values.
      values.resize(values.size() + a_ExtraValues, 99.0f);
      WriteFloats("scatter.s", values);
    }

    // Description of the prompts, with 2 elements, 1 view and 3 sinograms unless a test changes
    // it. The sinogram readers therefore expect 2 x 1 x 3 = 6 floats.
    PromptHeader m_Prompts = SmallPrompts();
};

// Follows one normalisation from header to accessor, through the data path, the ECF and the stored
// values. The data name in the header has no directory, yet dir/norm.n is the file read, so the
// name is resolved beside the header.
TEST_F(CorrectionInputs, NormalizationFactorsAndEcf)
{
  std::filesystem::create_directory("dir");
  // The blanks around ":=" are not part of the key or of the file name.
  WriteLines("dir/norm.n.hdr", {"!INTERFILE:=", "!name of data file := norm.n"});
  // Values lie with the element running fastest, then the view, then the sinogram. Element 1 of
  // sinogram 2 is therefore at index 2 x 2 + 1 = 5, which holds 4.
  WriteFloats("dir/norm.n", {1.0f, 2.0f, 0.0f, -1.0f, 3.0f, 4.0f});
  auto converter = Loaded(2);
  // Before a normalisation is loaded the accessor gives 1, a factor that changes nothing when
  // multiplied or divided by.
  EXPECT_EQ(converter->ComputeNormalizationFactor(1, 0, 0), 1.0f);  // not loaded yet
  // The converter is loaded outside this capture, so the lines compared below come from
  // InitNormalization alone.
  const std::vector<std::string> out = OutLines([&] { EXPECT_EQ(converter->InitNormalization("dir/norm.n.hdr"), 0); });
  EXPECT_EQ(out, (std::vector<std::string>{
                   "oSinoModeCreation::InitNormalization() -> Initialize normalization sinogram from file 'dir/norm.n.hdr'",
                   "  --> Reading header file 'dir/norm.n.hdr' ...", "  --> Reading file 'dir/norm.n' ...",
                   "      Calibration factor: 2.08627 (tabke radial bin size, LOR-DOI factor and a correction on crystal "
                   "efficiencies into account)",
                   "  --> ECF: 2.08627 (take radial bin size and LOR-DOI factor into account)"}));
  // Without a calibration line the command-line value 1 is used: 2.0445001125335693 x 1 x 1.02043.
  // The member holds the ECF after a successful read and no longer the bare calibration factor.
  EXPECT_EQ(converter->m_CalibrationFactor, 2.0862692498326298);
  EXPECT_TRUE(converter->m_NormalizationLoaded);
  // Stored values come back as stored, zero and negative included.
  EXPECT_EQ(converter->ComputeNormalizationFactor(1, 0, 0), 2.0f);
  // The accessor does not replace 0 or negative factors. Code that sums over bins has to leave
  // them out itself, as the scatter total does.
  EXPECT_EQ(converter->ComputeNormalizationFactor(0, 0, 1), 0.0f);
  EXPECT_EQ(converter->ComputeNormalizationFactor(1, 0, 1), -1.0f);
  EXPECT_EQ(converter->ComputeNormalizationFactor(1, 0, 2), 4.0f);
}

// Covers where the calibration factor comes from and which spellings of its line are recognised.
// Each case ends in one of two ECF values, so a line that is wrongly skipped or wrongly taken
// shows as a different number.
TEST_F(CorrectionInputs, CalibrationFactorFromCommandLineOrHeader)
{
  // All factors are 1 because the values play no part here; six of them satisfy the size check.
  WriteFloats("norm.n", std::vector<float>(6, 1.0f));
  struct Case
  {
    const char* m_Name;
    // Used when the header has no calibration line. In the cases with a lookalike key it is 1.5
    // while the lookalike says 2, so taking that line would give an ECF near 4.17.
    double m_CommandLine;
    std::vector<std::string> m_Header;
    double m_Ecf;  // (2.0445001125335693 x factor) x 1.02043
  };
  // 2.0445001125335693 x 1.5 = 3.0667501688, and times 1.02043 gives 3.1294038747.
  const double ecf15 = 3.129403874748945;
  // In "last line wins" the second value replaces the first. Multiplying the two would give a
  // factor of 3, not 1.5. The 1.2 cases also pin the precision: 1.2 has no exact binary form, so
  // passing it through a float would change the last digits of the ECF, which 1.5 would not
  // reveal.
  const std::vector<Case> cases = {
    {"command line 1.5", 1.5, {"name of data file:=norm.n"}, ecf15},
    {"header line overrides", 1.0, {"calibration_factor 1.5", "file_name norm.n"}, ecf15},
    {"last line wins", 1.0, {"calibration_factor 2", "calibration_factor 1.5", "file_name norm.n"}, ecf15},
    // The Interfile forms: ":=" or "=" after the key, with or without
    // blanks, a carriage return at the end.
    {"Interfile form", 1.0, {"calibration_factor := 1.5", "file_name norm.n"}, ecf15},
    {"equal sign", 1.0, {"calibration_factor = 1.5", "file_name norm.n"}, ecf15},
    {"no blanks", 1.0, {"calibration_factor:=1.5", "file_name norm.n"}, ecf15},
    {"equal sign, no blanks", 1.0, {"calibration_factor=1.5", "file_name norm.n"}, ecf15},
    {"line end of Windows", 1.0, {"%calibration_factor := 1.5\r", "file_name norm.n"}, ecf15},
    {"1.2", 1.0, {"calibration_factor := 1.2", "file_name norm.n"}, 2.503523099799156},
    {"1.2 in the e7 form", 1.0, {"calibration_factor 1.2", "file_name norm.n"}, 2.503523099799156},
    // Blanks, tabs and carriage returns around the number.
    {"spacing around the number", 1.0, {"calibration_factor :=\t1.5 \t\r", "file_name norm.n"}, ecf15},
    {"tab after the e7 form", 1.0, {"calibration_factor 1.5\t", "file_name norm.n"}, ecf15},
    // A tab after the key is spacing like a blank.
    {"tab between key and number", 1.0, {"calibration_factor\t1.2", "file_name norm.n"}, 2.503523099799156},
    {"tab before :=", 1.0, {"calibration_factor\t:= 1.2", "file_name norm.n"}, 2.503523099799156},
    {"tabs around =", 1.0, {"calibration_factor \t=\t1.2\r", "file_name norm.n"}, 2.503523099799156},
    // A colon after the key, with or without blanks around it.
    {"colon after the key", 1.0, {"calibration_factor: 1.2", "file_name norm.n"}, 2.503523099799156},
    {"colon before the number", 1.0, {"calibration_factor :1.2", "file_name norm.n"}, 2.503523099799156},
    {"tab and colon", 1.0, {"calibration_factor\t:\t1.2\r", "file_name norm.n"}, 2.503523099799156},
    // Other words that begin with the key are no calibration line.
    {"longer key", 1.5, {"calibration_factors := 2", "calibration_factor_units=2", "file_name norm.n"}, ecf15},
    {"dated key", 1.5, {"calibration_factor_date: 2", "calibration_factor2 := 2", "file_name norm.n"}, ecf15},
  };
  // The same header name is rewritten for each case, and a new converter is made so that no factor
  // carries over.
  for (const Case& c : cases)
  {
    WriteLines("norm.n.hdr", c.m_Header);
    auto converter = Loaded(1, c.m_CommandLine);
    std::vector<std::string> out;
    // The two captures are nested: the inner one collects the report and the outer one the error
    // lines of the same call.
    const std::vector<std::string> errors =
      ErrLines([&] { out = OutLines([&] { EXPECT_EQ(converter->InitNormalization("norm.n.hdr"), 0); }); });
    EXPECT_EQ(errors, std::vector<std::string>()) << c.m_Name;
    // The doubles are compared exactly, so the order of the multiplications matters as well as the
    // value read.
    EXPECT_EQ(converter->m_CalibrationFactor, c.m_Ecf) << c.m_Name;
    // back() on an empty vector is undefined, so the test stops here when nothing was printed.
    ASSERT_FALSE(out.empty()) << c.m_Name;
    // At verbosity 1 the ECF is the last line of the report. The stream prints six significant
    // digits, so 3.129403... appears as 3.1294 and 2.503523... as 2.50352.
    EXPECT_EQ(out.back(), c.m_Ecf == ecf15 ? "  --> ECF: 3.1294 (take radial bin size and LOR-DOI factor into account)"
                                           : "  --> ECF: 2.50352 (take radial bin size and LOR-DOI factor into account)")
      << c.m_Name;
  }
}

// A calibration line whose value is not a finite number above 0 in single
// precision (the range of -c), or that holds more than its number, would
// give every record a wrong calibration: refused with the text written,
// before the data are read, the factor left as it was.
TEST_F(CorrectionInputs, CalibrationFactorThatIsNoPositiveNumberIsRefused)
{
  // The data are complete, so the calibration line is the one thing that can make the read fail.
  WriteFloats("norm.n", std::vector<float>(6, 1.0f));
  struct Case
  {
    std::string m_Line;
    // The text after the key and one sign, without the spacing and carriage return around it. It
    // is empty when nothing follows the key.
    std::string m_Quoted;
  };
  // Just one sign is taken off after the key: ":= = 2" leaves "= 2" and ":: 2" leaves ": 2", and
  // neither is a number. The range is that of a float: 1e39 is above its largest value, about
  // 3.4e38, and 1e-50 rounds to 0, although a double holds both.
  const std::vector<Case> cases = {
    {"calibration_factor := -2", "-2"},
    {"calibration_factor = abc", "abc"},
    {"calibration_factor abc", "abc"},
    {"calibration_factor := ", ""},  // the key and its sign at the end of the line
    {"calibration_factor ", ""},
    {"calibration_factor 0", "0"},
    {"calibration_factor=0.0\r", "0.0"},
    {"calibration_factor -2.5", "-2.5"},
    {"calibration_factor := = 2", "= 2"},
    {"calibration_factor: abc", "abc"},
    {"calibration_factor :: 2", ": 2"},
    {"calibration_factor:", ""},
    {"calibration_factor nan", "nan"},
    {"calibration_factor inf", "inf"},
    {"calibration_factor -inf", "-inf"},
    {"calibration_factor := 1e999", "1e999"},
    // Beyond single precision, and 0 in it.
    {"calibration_factor 1e39", "1e39"},
    {"calibration_factor 1e308", "1e308"},
    {"calibration_factor := 1e-50", "1e-50"},
    // Numbers followed by more than spacing.
    {"calibration_factor 1,2", "1,2"},
    {"calibration_factor := 1.2abc", "1.2abc"},
    {"calibration_factor 1 2", "1 2"},
    {"calibration_factor := 1.2 mm\r", "1.2 mm"},
  };
  for (const Case& c : cases)
  {
    // A valid calibration line follows the bad one. A later line replaces an earlier valid value,
    // but it does not rescue a header with an unreadable one.
    WriteLines("norm.n.hdr", {"file_name norm.n", c.m_Line, "calibration_factor 1.5"});
    // 1.25 differs from the 1.5 in the header, so the check below shows whether that line was
    // taken.
    auto converter = Loaded(0, 1.25);
    EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->InitNormalization("norm.n.hdr"), 1); }),
              (std::vector<std::string>{"***** oSinoModeCreation::InitNormalization() -> Calibration factor '" +
                                        c.m_Quoted + "' in header file 'norm.n.hdr' is not a finite number above 0 !"}))
      << c.m_Line;
    EXPECT_FALSE(converter->m_NormalizationLoaded) << c.m_Line;
    // Still the bare command-line value: neither a header value nor the ECF scaling has been
    // applied.
    EXPECT_EQ(converter->m_CalibrationFactor, 1.25) << c.m_Line;
  }
}

// A header refused for any reason leaves the calibration factor as it was,
// its own calibration line included: a later accepted header without such a
// line gives the ECF of the command-line value 1.25,
// (2.0445001125335693 x 1.25) x 1.02043.
TEST_F(CorrectionInputs, CalibrationLineOfARefusedHeaderIsNotTaken)
{
  WriteFloats("norm.n", std::vector<float>(6, 1.0f));
  // Has no calibration line, so its ECF shows which factor the converter still holds.
  WriteLines("good.hdr", {"name of data file:=norm.n"});
  const std::string prefix = "***** oSinoModeCreation::InitNormalization() -> ";
  struct Case
  {
    std::vector<std::string> m_Lines;
    std::string m_Error;
  };
  // Each header starts with a valid 1.5 and then fails at a different stage: a second calibration
  // line, the layout check, the search for the data name, and the opening of the data file.
  const std::vector<Case> cases = {
    {{"calibration_factor 1.5", "calibration_factor 2x"},
     "Calibration factor '2x' in header file 'bad.hdr' is not a finite number above 0 !"},
    {{"calibration_factor 1.5", "name of data file:=norm.n", "matrix size[3]:=837"},
     "Matrix size [-;-;837] in header file 'bad.hdr' differs from the sinogram dimensions [2;1;3] !"},
    {{"calibration_factor 1.5"}, "Failed to get all data in header file 'bad.hdr' !"},
    {{"calibration_factor 1.5", "name of data file:=absent.n"},
     "Input normalization sinogram 'absent.n' is missing or corrupted !"},
  };
  // A new converter is needed per case because the accepted header at the end turns the factor
  // into an ECF.
  for (const Case& c : cases)
  {
    WriteLines("bad.hdr", c.m_Lines);
    auto converter = Loaded(0, 1.25);
    EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->InitNormalization("bad.hdr"), 1); }),
              (std::vector<std::string>{prefix + c.m_Error}));
    EXPECT_EQ(converter->m_CalibrationFactor, 1.25) << c.m_Error;
    // The same converter is used again: a refused header does not prevent a later read.
    EXPECT_EQ(converter->InitNormalization("good.hdr"), 0) << c.m_Error;
    // With the refused 1.5 still in place this would be 3.1294, and with 1.25 scaled twice it
    // would be larger still.
    EXPECT_EQ(converter->m_CalibrationFactor, 2.6078365622907875) << c.m_Error;
  }
}

// Editors, printf and Windows tools may end a header without a line end:
// its last line counts like any other, for a calibration line as for the
// data name.
TEST_F(CorrectionInputs, LastHeaderLineWithoutLineEndCounts)
{
  WriteFloats("norm.n", std::vector<float>(6, 1.0f));
  // The text is written as it stands, so the calibration line really ends at the last byte of the
  // file.
  testsupport::WriteFile("norm.n.hdr", "!INTERFILE:=\nname of data file:=norm.n\ncalibration_factor 1.2");
  auto converter = Loaded();
  ASSERT_EQ(converter->InitNormalization("norm.n.hdr"), 0);
  EXPECT_EQ(converter->m_CalibrationFactor, 2.503523099799156);

  // Called for its data file scatter.s; its header is not read.
  WriteScatter("unused.hdr");
  // The second header ends in a carriage return with no line feed after it. That character must
  // not become part of the file name, or scatter.s would not be found.
  for (const char* header : {"!INTERFILE:=\n!name of data file:=scatter.s", "!INTERFILE:=\r\nfile_name scatter.s\r"})
  {
    testsupport::WriteFile("sc.hdr", header);
    auto scatter = Loaded();
    // The result is taken out of the lambda so that it can be asserted before mp_Scatter is
    // indexed, which would dereference null after a refused read.
    int result = -1;
    EXPECT_EQ(ErrLines([&] { result = scatter->InitScatter("sc.hdr"); }), std::vector<std::string>()) << header;
    ASSERT_EQ(result, 0) << header;
    EXPECT_EQ(scatter->mp_Scatter[3][0][1], 3.5f) << header;
  }
}

// The float data describe nothing: a header that states another layout
// (matrix sizes, an integer number format, a pixel size other than 4 bytes;
// here as the span-1 prompts or the mu-map header would, given by mistake)
// is refused with a line naming both, before its data are read, whichever
// line states it, also after the data name line. The normalisation and the
// randoms are read in the sinogram dimensions [2;1;3], the scatter in
// [2;1;127] planes. Sizes and byte counts are numbers in every form the
// readers take (837.0, 8.37e2 and +837 are 837); one that is no number
// ("{344,127}") is refused with its line. Formats of other values than
// float32 are refused in any case and spacing, and so are data that do not
// begin at byte 0 and axes beyond the three read (but a fourth of size 1).
// Headers that state nothing, or float32 in the dimensions read, are
// accepted without a line.
TEST_F(CorrectionInputs, HeadersStatingAnotherLayoutAreRefused)
{
  // 254 values suffice for the scatter and are more than the 6 the other two need, so no refusal
  // here can come from the length of the data.
  WriteFloats("data.f", std::vector<float>(2 * kNbPlanes, 1.0f));
  const std::string format = "Number format 'signed integer' in header file 'x.hdr' is an integer format, where "
                             "float32 values are read !";
  struct Case
  {
    std::vector<std::string> m_Lines;
    // Holds the message without the method prefix, which the loop adds, so that one text serves
    // both sinogram readers.
    std::string m_SinogramError;  // of the normalisation and randoms; empty: accepted
    std::string m_ScatterError;
  };
  // Builds the size message. An axis the header does not state appears as "-", and unstated axes
  // are not compared: "-;-;3" is accepted where 3 is the expected depth.
  auto sizes = [](const std::string& a_Stated, const std::string& a_Dimensions) {
    return "Matrix size [" + a_Stated + "] in header file 'x.hdr' differs from the " + a_Dimensions + " !";
  };
  // The line is quoted whole, including marks such as "!" or "%" in front of the key, but without
  // a trailing carriage return.
  auto notANumber = [](const std::string& a_Line) {
    return "Value of line '" + a_Line + "' in header file 'x.hdr' is not a number !";
  };
  auto unindexed = [](const std::string& a_Line) {
    return "Matrix size line '" + a_Line + "' in header file 'x.hdr' gives no axis index [1], [2] or [3] !";
  };
  // The size is passed as it is printed, as a plain number, while the line is quoted as written.
  auto otherAxis = [](const std::string& a_Line, const std::string& a_Axis, const std::string& a_Size) {
    return "Matrix size line '" + a_Line + "' in header file 'x.hdr' states axis [" + a_Axis + "] of size " + a_Size +
           ", beyond the axes [1], [2] and [3] of the data read !";
  };
  const std::string offset =
    "First data offset (512 bytes) in header file 'x.hdr' is not 0: the float32 values are read from byte 0 !";
  // The name is quoted with its own case and inner spacing, although the comparison ignores both.
  auto otherFormat = [](const std::string& a_Format) {
    return "Number format '" + a_Format + "' in header file 'x.hdr' is neither 'float' nor 'short float', the "
           "formats of the float32 values read !";
  };
  // A header with several conflicts gets one message, so the order of the checks counts. A matrix
  // size line without an index comes before an extra axis, and that before a size mismatch. Next
  // come the number format, the bytes per pixel and the data offset: an offset of 512 with 8 bytes
  // per pixel reports the 8 bytes. When a key is repeated the last line counts, so "signed
  // integer" followed by "float" is accepted.
  const std::vector<Case> cases = {
    {{"matrix size[1]:=2", "matrix size[2]:=1", "matrix size[3]:=4084"}, sizes("2;1;4084", "sinogram dimensions [2;1;3]"),
     sizes("2;1;4084", "scatter plane dimensions [2;1;127]")},
    {{"matrix size [1] := 344"}, sizes("344;-;-", "sinogram dimensions [2;1;3]"),
     sizes("344;-;-", "scatter plane dimensions [2;1;127]")},
    {{"matrix size[2]:=7", "matrix size[3]:=3"}, sizes("-;7;3", "sinogram dimensions [2;1;3]"),
     sizes("-;7;3", "scatter plane dimensions [2;1;127]")},
    {{"matrix size[3]:=3", "matrix size[3]:=-3"}, sizes("-;-;-3", "sinogram dimensions [2;1;3]"),
     sizes("-;-;-3", "scatter plane dimensions [2;1;127]")},
    // Tabs are spacing like blanks.
    {{"matrix size[3]:=\t837"}, sizes("-;-;837", "sinogram dimensions [2;1;3]"),
     sizes("-;-;837", "scatter plane dimensions [2;1;127]")},
    {{"matrix size [1] :=344\t"}, sizes("344;-;-", "sinogram dimensions [2;1;3]"),
     sizes("344;-;-", "scatter plane dimensions [2;1;127]")},
    {{"!number of bytes per pixel:=\t2"},
     "Number of bytes per pixel 2 in header file 'x.hdr' differs from the 4 bytes of the float32 values read !",
     "Number of bytes per pixel 2 in header file 'x.hdr' differs from the 4 bytes of the float32 values read !"},
    {{"matrix size[1]:=2", "matrix size[2]:=1", "matrix size[3]:=3"}, "", sizes("2;1;3", "scatter plane dimensions [2;1;127]")},
    {{"matrix size[1]:=2", "matrix size[2]:=1", "matrix size[3]:=127\r"}, sizes("2;1;127", "sinogram dimensions [2;1;3]"), ""},
    {{"%matrix size[1]:={344,127}", "matrix size[3]:=3"}, notANumber("%matrix size[1]:={344,127}"),
     notANumber("%matrix size[1]:={344,127}")},
    // Other number forms.
    {{"matrix size[3]:=837.0"}, sizes("-;-;837", "sinogram dimensions [2;1;3]"),
     sizes("-;-;837", "scatter plane dimensions [2;1;127]")},
    {{"matrix size[3]:=8.37e2"}, sizes("-;-;837", "sinogram dimensions [2;1;3]"),
     sizes("-;-;837", "scatter plane dimensions [2;1;127]")},
    {{"matrix size[3] := +837\r"}, sizes("-;-;837", "sinogram dimensions [2;1;3]"),
     sizes("-;-;837", "scatter plane dimensions [2;1;127]")},
    {{"matrix size[1]:=2.0", "matrix size[2]:=1e0", "matrix size[3]:=+3"}, "",
     sizes("2;1;3", "scatter plane dimensions [2;1;127]")},
    {{"matrix size[3]:=1.27E+2"}, sizes("-;-;127", "sinogram dimensions [2;1;3]"), ""},
    // A size is read from the start of its value, as the readers read it.
    {{"matrix size[3]:=3x"}, "", sizes("-;-;3", "scatter plane dimensions [2;1;127]")},
    // The matrix sizes are told first.
    {{"number format:=signed integer", "matrix size[2]:=7"}, sizes("-;7;-", "sinogram dimensions [2;1;3]"),
     sizes("-;7;-", "scatter plane dimensions [2;1;127]")},
    {{"number format:=signed integer", "!number of bytes per pixel:=2"}, format, format},
    {{"number format := signed integer"}, format, format},
    {{"!number format := UNSIGNED INTEGER \r"},
     "Number format 'UNSIGNED INTEGER' in header file 'x.hdr' is an integer format, where float32 values are read !",
     "Number format 'UNSIGNED INTEGER' in header file 'x.hdr' is an integer format, where float32 values are read !"},
    {{"number format:=signed integer", "number format:=float"}, "", ""},
    {{"number format:=float", "!number of bytes per pixel:=4"}, "", ""},
    {{"number format := short float"}, "", ""},
    {{"number format := Short  Float\r"}, "", ""},
    // Formats of other values: 8-byte reals, bits, text, complex numbers.
    {{"number format := long float"}, otherFormat("long float"), otherFormat("long float")},
    {{"!number format:=LONG\tFLOAT \r"}, otherFormat("LONG\tFLOAT"), otherFormat("LONG\tFLOAT")},
    {{"number format := longfloat"}, otherFormat("longfloat"), otherFormat("longfloat")},
    {{"number format := double"}, otherFormat("double"), otherFormat("double")},
    {{"number format := bit"}, otherFormat("bit"), otherFormat("bit")},
    {{"number format := ASCII"}, otherFormat("ASCII"), otherFormat("ASCII")},
    {{"number format := Complex"}, otherFormat("Complex"), otherFormat("Complex")},
    {{"number format := double", "number format := float"}, "", ""},
    // Every format other than float32 is refused, whatever tool named it.
    {{"number format := double precision"}, otherFormat("double precision"), otherFormat("double precision")},
    {{"number format := float64"}, otherFormat("float64"), otherFormat("float64")},
    {{"number format := real*8"}, otherFormat("real*8"), otherFormat("real*8")},
    {{"number format := int16"}, otherFormat("int16"), otherFormat("int16")},
    {{"number format := signed short"}, otherFormat("signed short"), otherFormat("signed short")},
    {{"!number format := unknown\r"}, otherFormat("unknown"), otherFormat("unknown")},
    {{"number format := float32"}, otherFormat("float32"), otherFormat("float32")},
    {{"number format := float", "number format := floats"}, otherFormat("floats"), otherFormat("floats")},
    // A format line without a value states none.
    {{"number format :=  \r"}, "", ""},
    // A "matrix size" line without an axis index states sizes that cannot
    // be checked.
    {{"matrix size := {344,252,4084}"}, unindexed("matrix size := {344,252,4084}"),
     unindexed("matrix size := {344,252,4084}")},
    {{"matrix size[1]:=2", "!matrix size := 2\r", "matrix size [2] := 7"}, unindexed("!matrix size := 2"),
     unindexed("!matrix size := 2")},
    {{"%comment := matrix size := 2", "; matrix size := 2"}, "", ""},
    // A fourth axis of size 1 is the same data; a larger one, or an axis of
    // another index, is not.
    {{"matrix size [4] := 1"}, "", ""},
    {{"matrix size[1]:=2", "matrix size[2]:=1", "matrix size[3]:=3", "matrix size[4]:=1.0\r"}, "",
     sizes("2;1;3", "scatter plane dimensions [2;1;127]")},
    {{"matrix size [4] := 2"}, otherAxis("matrix size [4] := 2", "4", "2"), otherAxis("matrix size [4] := 2", "4", "2")},
    {{"matrix size [4] := 1", "!matrix size[5]:=1\r"}, otherAxis("!matrix size[5]:=1", "5", "1"),
     otherAxis("!matrix size[5]:=1", "5", "1")},
    {{"matrix size [0] := 1"}, otherAxis("matrix size [0] := 1", "0", "1"), otherAxis("matrix size [0] := 1", "0", "1")},
    {{"matrix size [4] := 0"}, otherAxis("matrix size [4] := 0", "4", "0"), otherAxis("matrix size [4] := 0", "4", "0")},
    {{"matrix size [4] := one"}, notANumber("matrix size [4] := one"), notANumber("matrix size [4] := one")},
    {{"matrix size [4] := 2", "matrix size := 1"}, unindexed("matrix size := 1"), unindexed("matrix size := 1")},
    {{"matrix size [4] := 2", "matrix size[3]:=5"}, otherAxis("matrix size [4] := 2", "4", "2"),
     otherAxis("matrix size [4] := 2", "4", "2")},
    // The data are read from byte 0.
    {{"data offset in bytes[1]:=512"}, offset, offset},
    {{"!data offset in bytes [1] := 5.12e2"}, offset, offset},
    {{"number format:=float", "data offset in bytes[1]:=0", "data offset in bytes[2]:=512"}, "", ""},
    {{"data offset in bytes[1]:=-4"},
     "First data offset (-4 bytes) in header file 'x.hdr' is not 0: the float32 values are read from byte 0 !",
     "First data offset (-4 bytes) in header file 'x.hdr' is not 0: the float32 values are read from byte 0 !"},
    {{"data offset in bytes[1]:=end"}, notANumber("data offset in bytes[1]:=end"),
     notANumber("data offset in bytes[1]:=end")},
    {{"data offset in bytes[1]:=512", "!number of bytes per pixel:=8"},
     "Number of bytes per pixel 8 in header file 'x.hdr' differs from the 4 bytes of the float32 values read !",
     "Number of bytes per pixel 8 in header file 'x.hdr' differs from the 4 bytes of the float32 values read !"},
    // Sizes and bytes are read from the start of their value, as the readers
    // read them; a value that is no number, or a number followed by a comma,
    // is refused.
    {{"matrix size[3]:=127 planes"}, sizes("-;-;127", "sinogram dimensions [2;1;3]"), ""},
    {{"matrix size[1]:=2 pixels", "matrix size[3]:=3 sinograms"}, "", sizes("2;-;3", "scatter plane dimensions [2;1;127]")},
    {{"number of bytes per pixel:=4 bytes"}, "", ""},
    {{"number of bytes per pixel:=2 bytes"},
     "Number of bytes per pixel 2 in header file 'x.hdr' differs from the 4 bytes of the float32 values read !",
     "Number of bytes per pixel 2 in header file 'x.hdr' differs from the 4 bytes of the float32 values read !"},
    {{"matrix size[3]:=127,0"}, notANumber("matrix size[3]:=127,0"), notANumber("matrix size[3]:=127,0")},
    {{"matrix size[3]:="}, notANumber("matrix size[3]:="), notANumber("matrix size[3]:=")},
    {{"number of bytes per pixel:=0x4"}, notANumber("number of bytes per pixel:=0x4"),
     notANumber("number of bytes per pixel:=0x4")},
    {{"!number of bytes per pixel := 2"},
     "Number of bytes per pixel 2 in header file 'x.hdr' differs from the 4 bytes of the float32 values read !",
     "Number of bytes per pixel 2 in header file 'x.hdr' differs from the 4 bytes of the float32 values read !"},
    {{"number of bytes per pixel:=8\r"},
     "Number of bytes per pixel 8 in header file 'x.hdr' differs from the 4 bytes of the float32 values read !",
     "Number of bytes per pixel 8 in header file 'x.hdr' differs from the 4 bytes of the float32 values read !"},
    {{"number of bytes per pixel:=four"}, notANumber("number of bytes per pixel:=four"),
     notANumber("number of bytes per pixel:=four")},
    {{"!number of bytes per pixel := 2.0"},
     "Number of bytes per pixel 2 in header file 'x.hdr' differs from the 4 bytes of the float32 values read !",
     "Number of bytes per pixel 2 in header file 'x.hdr' differs from the 4 bytes of the float32 values read !"},
    {{"!number of bytes per pixel := 8e0"},
     "Number of bytes per pixel 8 in header file 'x.hdr' differs from the 4 bytes of the float32 values read !",
     "Number of bytes per pixel 8 in header file 'x.hdr' differs from the 4 bytes of the float32 values read !"},
    {{"!number of bytes per pixel := 4.0", "number format := FLOAT"}, "", ""},
    {{}, "", ""},
  };
  for (const Case& c : cases)
  {
    // The method name selects the reader, the expected text and the prefix of the message, so all
    // three stay in step.
    for (const std::string method : {"InitNormalization", "InitRandom", "InitScatter"})
    {
      // The case's lines come after the data name. A reader that stopped at the name, or opened
      // the data there, would miss them.
      std::vector<std::string> lines = {"!INTERFILE:=", "!name of data file:=data.f"};
      lines.insert(lines.end(), c.m_Lines.begin(), c.m_Lines.end());
      WriteLines("x.hdr", lines);
      auto converter = Loaded();
      // A size list such as 2;1;3 is right for two readers and wrong for the third, so the
      // expectation depends on the method.
      const std::string error = (method == "InitScatter") ? c.m_ScatterError : c.m_SinogramError;
      // These three start out set for the normalisation and are redirected together below. The
      // lambda refers to the converter of this pass, which outlives the call.
      std::function<int()> read = [&] { return converter->InitNormalization("x.hdr"); };
      const bool* loaded = &converter->m_NormalizationLoaded;
      // Points at the converter's member, not at the array, so the value seen after the read is
      // the current one.
      float**** data = &converter->mp_Normalization;
      if (method == "InitRandom")
      {
        read = [&] { return converter->InitRandom("x.hdr"); };
        loaded = &converter->m_RandomLoaded;
        data = &converter->mp_Random;
      }
      else if (method == "InitScatter")
      {
        read = [&] { return converter->InitScatter("x.hdr"); };
        loaded = &converter->m_ScatterLoaded;
        data = &converter->mp_Scatter;
      }
      // The case is labelled with the last line of its header, which is the data name line for the
      // case that adds nothing.
      ExpectReaderOutcome(method + " " + lines.back(), read, *loaded,
                          error.empty() ? "" : "***** oSinoModeCreation::" + method + "() -> " + error);
      // Nothing is allocated for data that are not read.
      if (!error.empty())
      {
        EXPECT_EQ(*data, nullptr) << method << " " << lines.back();
      }
    }
  }
}

// A data file that is no regular file (a FIFO must not block the run), or
// that is too short for the dimensions, is refused before anything is
// allocated for it.
TEST_F(CorrectionInputs, DataFilesAreCheckedBeforeAnythingIsAllocated)
{
  // Opening a FIFO for reading waits until something opens it for writing, and nothing here does.
  // A reader that opened the file before checking its type would hang the test.
  ASSERT_EQ(::mkfifo("fifo.f", 0600), 0);
  std::filesystem::create_directory("dir.f");
  // One value fewer than the smallest reader needs, so the file is too short for all three.
  WriteFloats("short.f", std::vector<float>(5, 1.0f));
  struct Reader
  {
    const char* m_Method;
    const char* m_What;
    // Values the reader needs: 2 x 1 x 3 = 6 in the sinogram dimensions, 2 x 1 x 127 = 254 for the
    // scatter planes.
    int m_NbValues;
  };
  const Reader readers[] = {
    {"InitNormalization", "normalization sinogram", 6},
    {"InitRandom", "random sinogram", 6},
    {"InitScatter", "scatter sinogram", 254},
  };
  for (const Reader& r : readers)
  {
    // The string copy is needed for the concatenation and the comparison below, since the list
    // holds plain character pointers.
    for (const std::string name : {"fifo.f", "dir.f", "short.f"})
    {
      WriteLines("x.hdr", {"name of data file:=" + name});
      auto converter = Loaded();
      const std::string method = r.m_Method;
      const std::vector<std::string> errors = ErrLines([&] {
        const int result = method == "InitNormalization" ? converter->InitNormalization("x.hdr")
                           : method == "InitRandom"     ? converter->InitRandom("x.hdr")
                                                        : converter->InitScatter("x.hdr");
        EXPECT_EQ(result, 1);
      });
      // The short file is a regular one and gets as far as the count, which is in floats and not
      // bytes. The FIFO and the directory are turned away by type.
      const std::string expected =
        name == "short.f" ? "Failed to read all data (" + std::to_string(r.m_NbValues) + ") in file 'short.f' (5 read) !"
                          : "Input " + std::string(r.m_What) + " '" + name + "' is not a regular file !";
      EXPECT_EQ(errors, (std::vector<std::string>{"***** oSinoModeCreation::" + method + "() -> " + expected})) << name;
      EXPECT_EQ(converter->mp_Normalization, nullptr);
      EXPECT_EQ(converter->mp_Random, nullptr);
      EXPECT_EQ(converter->mp_Scatter, nullptr);
    }
  }
}

// Fixes how the normalisation reader finds its data name, and how it reports absent or short
// files. Exactly one name line is required here, unlike the scatter reader, which takes the first
// and ignores later ones.
TEST_F(CorrectionInputs, NormalizationHeaderAndDataFailures)
{
  WriteFloats("norm.n", {1.0f, 2.0f, 3.0f, 4.0f});
  // Ten values where six are needed: a longer file is accepted and its tail ignored.
  WriteFloats("long.n", std::vector<float>(10, 1.0f));
  // The file's own name contains one of the header keys, for the case in which a key turns up
  // inside a value.
  WriteFloats("file_name.n", std::vector<float>(6, 1.0f));
  const std::string prefix = "***** oSinoModeCreation::InitNormalization() -> ";
  struct Case
  {
    const char* m_Name;
    std::vector<std::string> m_Header;
    std::string m_Error;  // empty: accepted
  };
  // "acquisition_file_name" contains the key "file_name" but is not a name line. In the Windows
  // path case it is therefore not counted as a second one, and of C:\data\long.n the last part is
  // looked up.
  const std::vector<Case> cases = {
    {"no name line", {"!INTERFILE:="}, "Failed to get all data in header file 'n.hdr' !"},
    {"two name lines", {"name of data file:=long.n", "file_name long.n"}, "Failed to get all data in header file 'n.hdr' !"},
    // A key in a value is text: the name line counts once.
    {"name value holding file_name", {"name of data file:=file_name.n"}, ""},
    {"both keys before the equal sign", {"file_name name of data file:=long.n"}, "Failed to get all data in header file 'n.hdr' !"},
    {"acquisition_file_name only", {"acquisition_file_name long.n"}, "Failed to get all data in header file 'n.hdr' !"},
    {"Windows path", {"acquisition_file_name x.l", "file_name C:\\data\\long.n"}, ""},
    {"any text before the key", {"!name of data file:=long.n"}, ""},
    {"short data", {"name of data file:=norm.n"}, "Failed to read all data (6) in file 'norm.n' (4 read) !"},
    {"missing data", {"name of data file:=absent.n"}, "Input normalization sinogram 'absent.n' is missing or corrupted !"},
  };
  for (const Case& c : cases)
  {
    WriteLines("n.hdr", c.m_Header);
    auto converter = Loaded();
    // The flag is passed as the converter's member, so the helper sees what the read has made of
    // it.
    ExpectReaderOutcome(c.m_Name, [&] { return converter->InitNormalization("n.hdr"); }, converter->m_NormalizationLoaded,
                        c.m_Error.empty() ? "" : prefix + c.m_Error);
  }

  // An absolute header path leaves the data name relative to the working directory.
  WriteLines("n.hdr", {"name of data file:=long.n"});
  auto converter = Loaded();
  // The scratch directory is the working directory, so this is the same header file as "n.hdr".
  EXPECT_EQ(converter->InitNormalization(m_Dir + "/n.hdr"), 0);

  // This converter has read no prompts and so has no dimensions to check or read against. The
  // refusal comes although the header and data themselves are good.
  oSinoModeCreation fresh("mmr", 1, true, 7, 0, 1.0);
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(fresh.InitNormalization("n.hdr"), 1); }),
            (std::vector<std::string>{prefix + "Cannot initialize normalization before net trues !"}));
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->InitNormalization("none.hdr"), 1); }),
            (std::vector<std::string>{prefix + "Input normalization sinogram header 'none.hdr' is missing or corrupted !"}));
}

// Follows the randoms from file to rate to total. The rates are counts divided by the duration,
// while the total stays in counts.
TEST_F(CorrectionInputs, RandomRatesAndTotal)
{
  // The first name line counts for the randoms. No file other.s is written, so taking the second
  // name would make the read fail. The 1023 characters between them must pass as an ordinary line
  // without a key.
  WriteLines("r.hdr", {"!name of data file:=randoms.s", std::string(1023, 'x'), "name of data file:=other.s"});
  WriteFloats("randoms.s", {30.0f, 0.5f, 1.0f, 1234000.0f, 0.25f, 0.25f});
  auto converter = Loaded(1);
  // Before the randoms are loaded the rate is 0, so they add nothing; the total, by contrast, is
  // refused with an error.
  EXPECT_EQ(converter->ComputeRandomRate(0, 0, 0), 0.0f);
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->ComputeTotalRandom(), 1); }),
            (std::vector<std::string>{
              "***** oSinoModeCreation::ComputeTotalRandom() -> Cannot compute total random before loading randoms !"}));
  // The refused call leaves the total at 0.
  EXPECT_EQ(converter->m_TotalRandom, 0.0);

  ASSERT_EQ(converter->InitRandom("r.hdr"), 0);
  EXPECT_EQ(converter->ComputeRandomRate(0, 0, 0), 0.05f);  // 30 counts over 600 s
  // Element 1 of sinogram 1 is value 1 x 2 + 1 = 3 in the file, which is 1234000.
  EXPECT_EQ(converter->ComputeRandomRate(1, 0, 1), 1234000.0f / 600.0f);
  const std::vector<std::string> out = OutLines([&] { EXPECT_EQ(converter->ComputeTotalRandom(), 0); });
  EXPECT_EQ(out, (std::vector<std::string>{"oSinoModeCreation::ComputeTotalRandom() -> Compute total random counts",
                                           "  --> Total un-normalized counts: 1.23403e+06"}));
  // 30 + 0.5 + 1 + 1234000 + 0.25 + 0.25 = 1234032 counts. The report rounds this to six digits,
  // so the member is what pins the sum.
  EXPECT_EQ(converter->m_TotalRandom, 1234032.0);
}

// Reuses one converter for two refusals in a row, then checks that a converter without prompts is
// turned away.
TEST_F(CorrectionInputs, RandomHeaderFailures)
{
  const std::string prefix = "***** oSinoModeCreation::InitRandom() -> ";
  // "file_name" is a valid key for the normalisation and the scatter but not for the randoms,
  // which need "name of data file". The data file's length does not matter at this stage.
  WriteLines("r.hdr", {"file_name randoms.s"});
  WriteFloats("randoms.s", std::vector<float>(5, 1.0f));
  auto converter = Loaded();
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->InitRandom("r.hdr"), 1); }),
            (std::vector<std::string>{prefix + "Failed to get all data in header file 'r.hdr' !"}));
  // The same header name now has the accepted key, so the read gets as far as the data and stops
  // one value short of six.
  WriteLines("r.hdr", {"name of data file:=randoms.s"});
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->InitRandom("r.hdr"), 1); }),
            (std::vector<std::string>{prefix + "Failed to read all data (6) in file 'randoms.s' (5 read) !"}));
  EXPECT_FALSE(converter->m_RandomLoaded);
  oSinoModeCreation fresh("mmr", 1, true, 7, 0, 1.0);
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(fresh.InitRandom("r.hdr"), 1); }),
            (std::vector<std::string>{prefix + "Cannot initialize random before input counts !"}));
}

// Rates are counts divided by the duration, and a duration of 0 would turn them into infinities or
// NaN. Both readers that form rates must refuse it before they mark anything as loaded.
TEST_F(CorrectionInputs, ZeroDurationIsRefusedBeforeAnyRate)
{
  m_Prompts.m_Duration = 0;
  // Replaces the header from SetUp, which was written with the default duration.
  WriteFloatPrompts("prompts.s.hdr", m_Prompts);
  // Good randoms and scatter files leave the duration as the sole reason for a refusal.
  WriteLines("r.hdr", {"name of data file:=randoms.s"});
  WriteFloats("randoms.s", std::vector<float>(6, 1.0f));
  WriteScatter("sc.hdr");
  {
    auto converter = MakeConverter();
    // Two lines are expected: the reader gives the cause, then InitInputFiles names the input at
    // which it stopped.
    EXPECT_EQ(ErrLines([&] { EXPECT_EQ(InitInputs(*converter, "prompts.s.hdr", "r.hdr", "", ""), 1); }),
              (std::vector<std::string>{
                "***** oSinoModeCreation::InitRandom() -> Acquisition duration is 0 s, cannot compute random rates !",
                "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing randoms !"}));
    EXPECT_FALSE(converter->m_RandomLoaded);
  }
  auto converter = MakeConverter();
  // The randoms name is left empty, so the run gets past that step and the scatter reader is the
  // one to refuse.
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(InitInputs(*converter, "prompts.s.hdr", "", "sc.hdr", ""), 1); }),
            (std::vector<std::string>{
              "***** oSinoModeCreation::InitScatter() -> Acquisition duration is 0 s, cannot compute scatter rates !",
              "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing scatters !"}));
  EXPECT_FALSE(converter->m_ScatterLoaded);
}

// The scatter is stored by plane, so the accessor has to turn a sinogram index into the plane of
// its first ring pair, which is the sum of the two rings: (6, 2) gives 8.
TEST_F(CorrectionInputs, ScatterRatesTakeThePlaneOfTheFirstRingPair)
{
  // 243 sinograms reach the first sinogram of segment -1 (pair (0, 6)).
  m_Prompts.m_NbSinograms = 243;
  // Segment 0 takes sinograms 0 to 126 and the next segment starts at 127 with pair (6, 0).
  // Sinogram 242 is the first of segment -1, so 243 is the smallest count that includes it.
  WriteFloatPrompts("prompts.s.hdr", m_Prompts);
  WriteScatter("sc.hdr", 50);  // a longer file: only the planes are read
  auto converter = Loaded();
  // As with the randoms, a rate of 0 stands in until the scatter is loaded.
  EXPECT_EQ(converter->ComputeScatterRate(1, 0, 8), 0.0f);  // not loaded yet
  ASSERT_EQ(converter->InitScatter("sc.hdr"), 0);
  // Sinogram 8: first pair (6, 2), plane 8. Sinogram 127: (6, 0), plane 6.
  // Sinogram 242: (0, 6), plane 6. Sinogram 126: (63, 63), plane 126.
  EXPECT_EQ(converter->ComputeScatterRate(1, 0, 8), 8.5f / 600.0f);
  // From sinogram 127 on, index and plane differ: it reads plane 6. Using the index as the plane
  // would run past the last plane, 126.
  EXPECT_EQ(converter->ComputeScatterRate(0, 0, 127), 6.0f / 600.0f);
  // The pairs (6, 0) and (0, 6) share plane 6; element 1 of that plane holds 6.5.
  EXPECT_EQ(converter->ComputeScatterRate(1, 0, 242), 6.5f / 600.0f);
  EXPECT_EQ(converter->ComputeScatterRate(0, 0, 126), 126.0f / 600.0f);
}

// The scatter reader takes the first name line and ignores what follows, where the normalisation
// reader would refuse a second one. A first name line holding both keys is refused by both.
TEST_F(CorrectionInputs, ScatterHeaderRules)
{
  // Needed for scatter.s, the data file that the accepted cases name.
  WriteScatter("good.hdr");
  const std::string prefix = "***** oSinoModeCreation::InitScatter() -> ";
  struct Case
  {
    const char* m_Name;
    std::vector<std::string> m_Header;
    std::string m_Error;
  };
  const std::vector<Case> cases = {
    {"file_name after acquisition_file_name lines", {"acquisition_file_name a.l", "acquisition_file_name b.l", "file_name scatter.s", "garbage"}, ""},
    {"lines after the first name do not change it", {"name of data file:=scatter.s", "file_name other.s"}, ""},
    {"both keys on the first name line", {"file_name name of data file:=scatter.s"}, "Failed to get all data in header file 'sc.hdr' !"},
    {"a key in the value is text", {"name of data file:=scatter_file_name.s"},
     "Input scatter sinogram 'scatter_file_name.s' is missing or corrupted !"},
    {"no name line", {"!INTERFILE:="}, "Failed to get all data in header file 'sc.hdr' !"},
    {"short data", {"name of data file:=short.s"}, "Failed to read all data (254) in file 'short.s' (3 read) !"},
  };
  // Three values against the 254 needed, for the short data case.
  WriteFloats("short.s", {1.0f, 2.0f, 3.0f});
  for (const Case& c : cases)
  {
    WriteLines("sc.hdr", c.m_Header);
    auto converter = Loaded();
    ExpectReaderOutcome(c.m_Name, [&] { return converter->InitScatter("sc.hdr"); }, converter->m_ScatterLoaded,
                        c.m_Error.empty() ? "" : prefix + c.m_Error);
  }
}

// Checks the scatter total and the proportions printed with it, first with the delayed count and
// then with a loaded randoms total. The total divides each scatter value by its normalisation
// factor, so it needs both inputs.
TEST_F(CorrectionInputs, ScatterTotalAndReport)
{
  WriteScatter("sc.hdr");
  // Factors of 0, negative and NaN leave their bins out of the total.
  WriteLines("n.hdr", {"name of data file:=norm.n"});
  // One bin in each sinogram is usable: the factors 2, 4 and 0.5 at element 0. Had the other three
  // been used, division by 0 or by NaN would have spoiled the sum.
  WriteFloats("norm.n", {2.0f, 0.0f, 4.0f, -1.0f, 0.5f, std::numeric_limits<float>::quiet_NaN()});
  auto converter = MakeConverter(1);
  // ASSERT inside the lambda leaves the lambda and not the test, so after a failure here the later
  // checks still run.
  OutLines([&] { ASSERT_EQ(InitInputs(*converter, "prompts.s.hdr", "", "sc.hdr", ""), 0); });
  // The scatter is loaded at this point but the normalisation is not, and one of the two is not
  // enough.
  EXPECT_EQ(ErrLines([&] { EXPECT_EQ(converter->ComputeTotalScatter(), 1); }),
            (std::vector<std::string>{"***** oSinoModeCreation::ComputeTotalScatter() -> Cannot compute total scatter "
                                      "before loading scatters and normalization !"}));
  OutLines([&] { ASSERT_EQ(converter->InitNormalization("n.hdr"), 0); });

  // Planes 0, 1, 2 for sinograms 0, 1, 2: 0 / 2 + 1 / 4 + 2 / 0.5 = 4.25.
  // Without randoms the delayed count (200) stands in: 20 %, 0.425 %,
  // 4.25 / 800 = 0.53125 %, (1000 - 200 - 4.25) / 10 = 79.575 %.
  const std::vector<std::string> out = OutLines([&] { EXPECT_EQ(converter->ComputeTotalScatter(), 0); });
  // The fraction divides by the prompts without randoms, 1000 - 200 = 800, while the proportion
  // divides by all 1000. That is why the same 4.25 counts give 0.53125 % and 0.425 %.
  EXPECT_EQ(out, (std::vector<std::string>{"oSinoModeCreation::ComputeTotalScatter() -> Compute total scatter counts",
                                           "  --> Total un-normalized scatter counts: 4.25",
                                           "  --> Random proportion: 20 %", "  --> Scatter proportion: 0.425 %",
                                           "  --> Scatter fraction: 0.53125 %", "  --> Trues / Prompts: 79.575 %"}));
  EXPECT_EQ(converter->m_TotalScatter, 4.25);

  // A randoms total takes the place of the delayed count: 300 randoms.
  WriteLines("r.hdr", {"name of data file:=randoms.s"});
  // 6 x 50 = 300 counts, chosen apart from the delayed 200 so that the report shows which of the
  // two was used.
  WriteFloats("randoms.s", std::vector<float>(6, 50.0f));
  // Both steps are needed in this order: loading gives the values, and ComputeTotalRandom sums
  // them into the total that the report takes.
  OutLines([&] {
    ASSERT_EQ(converter->InitRandom("r.hdr"), 0);
    ASSERT_EQ(converter->ComputeTotalRandom(), 0);
  });
  const std::vector<std::string> withRandoms = OutLines([&] { EXPECT_EQ(converter->ComputeTotalScatter(), 0); });
  // Guards the indexing below, which would be undefined with fewer lines.
  ASSERT_EQ(withRandoms.size(), 6u);
  EXPECT_EQ(withRandoms[2], "  --> Random proportion: 30 %");
  // (1000 - 300 - 4.25) / 10 = 69.575.
  EXPECT_EQ(withRandoms[5], "  --> Trues / Prompts: 69.575 %");
}

// Loading the inputs must not rescale the scatter by itself. The fraction starts at -1 and stays
// there, and the planes keep the values of the file.
TEST_F(CorrectionInputs, ScatterFractionStepLeavesTheEstimate)
{
  WriteScatter("sc.hdr");
  // Verbosity 1 matters: the scaling step prints its own name at that level, so a silent converter
  // would make the search below meaningless.
  auto converter = MakeConverter(1);
  const std::vector<std::string> out =
    OutLines([&] { ASSERT_EQ(InitInputs(*converter, "prompts.s.hdr", "", "sc.hdr", ""), 0); });
  EXPECT_EQ(converter->m_ScatterFraction, -1.0);
  EXPECT_EQ(converter->mp_Scatter[3][0][1], 3.5f);
  for (const std::string& line : out) EXPECT_EQ(line.find("ApplyScatterFraction"), std::string::npos);
}

// Compares the three accessors called from eight threads at once with a serial pass over the same
// bins.
TEST_F(CorrectionInputs, AccessorsGiveTheSameValuesFromManyThreads)
{
  m_Prompts.m_NbSinograms = 40;
  m_Prompts.m_NbViews = 5;
  m_Prompts.m_NbElements = 6;
  WriteFloatPrompts("prompts.s.hdr", m_Prompts);
  // 1200 bins, enough for the threads to overlap in the accessors.
  const int nbBins = 40 * 5 * 6;
  std::vector<float> norm;
  std::vector<float> randoms;
  for (int i = 0; i < nbBins; i++)
  {
    // Factors run from 1 to 5 and the randoms count upwards, so a value taken from a neighbouring
    // bin differs from the right one.
    norm.push_back(1.0f + static_cast<float>(i % 5));
    randoms.push_back(static_cast<float>(i));
  }
  WriteLines("n.hdr", {"name of data file:=norm.n"});
  WriteFloats("norm.n", norm);
  WriteLines("r.hdr", {"name of data file:=randoms.s"});
  WriteFloats("randoms.s", randoms);
  WriteLines("sc.hdr", {"name of data file:=scatter.s"});
  std::vector<float> scatter;
  // The scatter has its own size, 127 x 5 x 6 = 3810 values, whatever the number of sinograms.
  for (int i = 0; i < kNbPlanes * 5 * 6; i++) scatter.push_back(0.5f * static_cast<float>(i));
  WriteFloats("scatter.s", scatter);
  auto converter = MakeConverter();
  ASSERT_EQ(InitInputs(*converter, "prompts.s.hdr", "r.hdr", "sc.hdr", "n.hdr"), 0);

  // Splits a flat bin number into sinogram, view and element, with 5 x 6 = 30 bins per sinogram.
  // Bin 100 gives s = 3, v = 10 / 6 = 1 and e = 4, and back again 3 x 30 + 1 x 6 + 4 = 100.
  auto terms = [&](int a_Bin) {
    const int s = a_Bin / 30;
    const int v = (a_Bin % 30) / 6;
    const int e = a_Bin % 6;
    return std::vector<float>{converter->ComputeNormalizationFactor(e, v, s), converter->ComputeRandomRate(e, v, s),
                              converter->ComputeScatterRate(e, v, s)};
  };
  std::vector<std::vector<float>> serial;
  for (int b = 0; b < nbBins; b++) serial.push_back(terms(b));
  // Ties the serial pass to the files, since the threads are compared with nothing else. Bin 7 is
  // sinogram 0, view 1, element 1.
  EXPECT_EQ(serial[7][0], norm[7]);
  EXPECT_EQ(serial[7][1], 7.0f / 600.0f);

  const int nbThreads = 8;
  // Sized before the threads start: each thread then appends to its own inner vector and the outer
  // one does not move.
  std::vector<std::vector<std::vector<float>>> parallel(nbThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < nbThreads; t++)
    threads.emplace_back([&, t] {
      // The first round records the values and the other 19 compare with them. A difference
      // empties the entry, which then cannot equal the three serial values, so it is reported
      // after the join without assertions inside the threads.
      for (int repeat = 0; repeat < 20; repeat++)
        for (int b = 0; b < nbBins; b++)
          if (repeat == 0) parallel[t].push_back(terms(b));
          else if (terms(b) != parallel[t][b]) parallel[t][b].clear();
    });
  // All threads must have ended before their results are read, and a joinable std::thread ends the
  // program when destroyed.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < nbThreads; t++) EXPECT_EQ(parallel[t], serial) << "thread " << t;
}

// The scale is worked out from the planes that the sinograms use but applied to the whole scatter
// array, so later reads of any plane agree with it.
TEST_F(CorrectionInputs, ScatterFractionScalesEveryPlaneWhenSet)
{
  // The fractional part shows that the prompts are cut to whole counts: 10.7 counts as 10, and 6 x
  // 10 - 12 = 48. Untruncated they would give 52.2.
  WriteFloatPrompts("prompts.s.hdr", m_Prompts, std::vector<float>(6, 10.7f));
  WriteLines("r.hdr", {"name of data file:=randoms.s"});
  WriteFloats("randoms.s", std::vector<float>(6, 2.0f));
  WriteScatter("sc.hdr");
  auto converter = MakeConverter(1);
  OutLines([&] { ASSERT_EQ(InitInputs(*converter, "prompts.s.hdr", "r.hdr", "sc.hdr", ""), 0); });
  // Net trues: 6 x trunc(10.7) - 6 x 2 = 48. Scatter of the planes the
  // sinograms use (0, 1, 2), no normalisation: 0.5 + 2.5 + 4.5 = 7.5.
  // Scale 48 x 0.5 / 7.5 = 3.2.
  converter->m_ScatterFraction = 0.5;
  // Called directly, after the fraction has been set by hand, because loading the inputs leaves
  // the estimate alone.
  const std::vector<std::string> out = OutLines([&] { EXPECT_EQ(converter->ApplyScatterFraction(), 0); });
  EXPECT_EQ(out, (std::vector<std::string>{"oSinoModeCreation::ApplyScatterFraction() -> Apply scatter fraction 0.5",
                                           "  --> Total net-trues: 48", "  --> Total un-normalized scatters: 7.5",
                                           "  --> Scale factor: 3.2"}));
  // Computed in double and rounded to float once, as the stored value must be: 1.5 x 3.2 = 4.8.
  EXPECT_EQ(converter->mp_Scatter[1][0][1], static_cast<float>(1.5 * (48 * 0.5 / 7.5)));
  // Plane 100 belongs to none of the three sinograms and took no part in the 7.5, yet it is scaled
  // as well, from 100 to 320.
  EXPECT_EQ(converter->mp_Scatter[100][0][0], static_cast<float>(100.0 * (48 * 0.5 / 7.5)));
}
