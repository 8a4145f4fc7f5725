// The commit of a run's files (Misc_CommitOutputs): all or none, with the
// failure of a step or of an undo injected through the file-system calls.
#include "TestSupport.h"

#include "oDataFileCommit.h"

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace testsupport;

namespace
{
const char* const kCaller = "oX::Y()";
const std::string kHead = std::string("***** ") + kCaller + " -> ";

std::map<std::string, std::string> Files()
{
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    files[entry.path().filename().string()] = ReadFile(entry.path().string());
  return files;
}
}  // namespace

class OutputCommit : public ScratchDirTest
{
};

TEST_F(OutputCommit, AllFilesOrNoneTakeTheirNames)
{
  // Three files x1, x2, x3 written under x1.partial ...; earlier files of
  // their names, or none. A failure at x3 undoes x1 and x2; an undo that
  // fails too leaves that file where its line says.
  struct Rule
  {
    std::string m_To;
    int m_Occurrence;
    bool m_ExchangeOnly;
    int m_Error;
  };
  struct Case
  {
    const char* m_Name;
    bool m_Earlier;
    std::vector<Rule> m_Rules;
    int m_Result;
    std::vector<std::string> m_Errors;
    std::map<std::string, std::string> m_After;
    std::vector<bool> m_InPlace;
  };
  const Rule noExchange = {"", 0, true, EINVAL};
  const Rule x3Fails = {"x3", 1, false, EIO};
  const std::string x3Line = kHead + "Failed to rename 'x3.partial' into 'x3' (Input/output error) !";
  const std::map<std::string, std::string> allNew = {{"x1", "new 1"}, {"x2", "new 2"}, {"x3", "new 3"}};
  const std::map<std::string, std::string> allBack = {{"x1", "earlier 1"},   {"x2", "earlier 2"},
                                                      {"x3", "earlier 3"},   {"x1.partial", "new 1"},
                                                      {"x2.partial", "new 2"}, {"x3.partial", "new 3"}};
  const std::map<std::string, std::string> newBack = {
    {"x1.partial", "new 1"}, {"x2.partial", "new 2"}, {"x3.partial", "new 3"}};
  const Case cases[] = {
    {"earlier files", true, {}, 0, {}, allNew, {true, true, true}},
    {"no earlier file", false, {}, 0, {}, allNew, {true, true, true}},
    {"no exchange", true, {noExchange}, 0, {}, allNew, {true, true, true}},
    {"x3 fails, earlier files", true, {x3Fails}, 1, {x3Line}, allBack, {false, false, false}},
    {"x3 fails, no earlier file", false, {x3Fails}, 1, {x3Line}, newBack, {false, false, false}},
    {"x3 fails, no exchange", true, {noExchange, x3Fails}, 1, {x3Line}, allBack, {false, false, false}},
    {"undo of an exchange fails",
     true,
     {x3Fails, {"x1", 2, false, EIO}},
     1,
     {x3Line, kHead + "Failed to exchange 'x1.partial' and 'x1' back (Input/output error): 'x1' holds this run's "
                      "file and 'x1.partial' the earlier one !"},
     {{"x1", "new 1"}, {"x1.partial", "earlier 1"}, {"x2", "earlier 2"}, {"x2.partial", "new 2"}, {"x3", "earlier 3"},
      {"x3.partial", "new 3"}},
     {true, false, false}},
    {"undo of a rename fails",
     false,
     {x3Fails, {"x1.partial", 1, false, EIO}},
     1,
     {x3Line, kHead + "Failed to move 'x1' back to 'x1.partial' (Input/output error): 'x1' holds this run's file !"},
     {{"x1", "new 1"}, {"x2.partial", "new 2"}, {"x3.partial", "new 3"}},
     {true, false, false}},
    // Without the exchange x1 steps aside to x1.partial.earlier, then
    // x1.partial takes its name; undone, x1 goes back, then the earlier one
    // (the second rename into x1), which fails.
    {"undo of a move aside fails",
     true,
     {noExchange, x3Fails, {"x1", 2, false, EIO}},
     1,
     {x3Line, kHead + "Failed to move 'x1.partial.earlier' back to 'x1' (Input/output error): 'x1.partial.earlier' "
                      "holds the earlier file of 'x1' !"},
     {{"x1.partial", "new 1"}, {"x1.partial.earlier", "earlier 1"}, {"x2", "earlier 2"}, {"x2.partial", "new 2"},
      {"x3", "earlier 3"}, {"x3.partial", "new 3"}},
     {false, false, false}},
    // Without the exchange, x1 cannot go back to x1.partial: x1 still holds
    // this run's file, so the earlier x1 stays aside instead of replacing it.
    {"undo of a rename fails, no exchange",
     true,
     {noExchange, x3Fails, {"x1.partial", 1, false, EIO}},
     1,
     {x3Line, kHead + "Failed to move 'x1' back to 'x1.partial' (Input/output error): 'x1' holds this run's file !",
      kHead + "'x1.partial.earlier' is not moved back to 'x1', which holds this run's file: 'x1.partial.earlier' "
              "holds the earlier file of 'x1' !"},
     {{"x1", "new 1"}, {"x1.partial.earlier", "earlier 1"}, {"x2", "earlier 2"}, {"x2.partial", "new 2"},
      {"x3", "earlier 3"}, {"x3.partial", "new 3"}},
     {true, false, false}},
  };
  int index = 0;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    const std::string dir = "case" + std::to_string(index++);
    std::filesystem::create_directory(dir);
    std::filesystem::current_path(dir);
    std::vector<OutputRename> files;
    for (int i = 1; i <= 3; ++i)
    {
      const std::string name = "x" + std::to_string(i);
      WriteFile(name + ".partial", "new " + std::to_string(i));
      if (c.m_Earlier) WriteFile(name, "earlier " + std::to_string(i));
      files.push_back({name + ".partial", name});
    }
    int result = 0;
    {
      ScopedFileSystemCalls calls;
      for (const Rule& rule : c.m_Rules) calls.FailRename(rule.m_To, rule.m_Occurrence, rule.m_Error, rule.m_ExchangeOnly);
      testing::internal::CaptureStderr();
      result = Misc_CommitOutputs(files, kCaller);
    }
    EXPECT_EQ(result, c.m_Result);
    EXPECT_EQ(SplitLines(testing::internal::GetCapturedStderr()), c.m_Errors);
    EXPECT_TRUE(Files() == c.m_After);
    std::vector<bool> inPlace;
    for (const OutputRename& file : files) inPlace.push_back(file.m_InPlace);
    EXPECT_EQ(inPlace, c.m_InPlace);
    std::filesystem::current_path("..");
  }
}

TEST_F(OutputCommit, StepsAndTheirUndoInOrder)
{
  // Exchanged where an earlier file stands, renamed where none does; undone
  // from the last step back.
  WriteFile("x1.partial", "new 1");
  WriteFile("x2.partial", "new 2");
  WriteFile("x3.partial", "new 3");
  WriteFile("x2", "earlier 2");
  std::vector<OutputRename> files = {{"x1.partial", "x1"}, {"x2.partial", "x2"}, {"x3.partial", "x3"}};
  ScopedFileSystemCalls calls;
  calls.FailRename("x3", 1, ENOSPC);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Misc_CommitOutputs(files, kCaller), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            kHead + "Failed to rename 'x3.partial' into 'x3' (No space left on device) !\n");
  EXPECT_EQ(ScopedFileSystemCalls::GetCalls(),
            (std::vector<std::string>{"rename x1.partial x1", "exchange x2.partial x2", "rename x3.partial x3",
                                      "exchange x2.partial x2", "rename x1 x1.partial"}));
}

TEST_F(OutputCommit, AnEarlierFileStepsAsideToANameNothingHolds)
{
  // Without the exchange the earlier x1 steps aside; x1.partial.earlier
  // already holds a file (an earlier file rescued from a failed undo), and
  // x1.partial.earlier.1 another: neither is replaced nor removed. With
  // x2 failing and the move back of x1 failing too, the line names the
  // name that holds the earlier x1.
  struct Case
  {
    const char* m_Name;
    bool m_X2Fails;
    int m_Result;
    std::vector<std::string> m_Errors;
    std::vector<std::string> m_Calls;
    std::map<std::string, std::string> m_After;
  };
  const std::map<std::string, std::string> rescued = {{"x1.partial.earlier", "rescued"},
                                                      {"x1.partial.earlier.1", "rescued too"}};
  std::map<std::string, std::string> taken = rescued;
  taken.insert({{"x1", "new 1"}, {"x2", "new 2"}});
  std::map<std::string, std::string> undoFailed = rescued;
  undoFailed.insert({{"x1.partial", "new 1"}, {"x1.partial.earlier.2", "earlier 1"}, {"x2.partial", "new 2"}});
  const Case cases[] = {
    {"taken", false, 0, {},
     {"exchange x1.partial x1", "rename x1 x1.partial.earlier.2", "rename x1.partial x1", "rename x2.partial x2"},
     taken},
    {"undo failed", true, 1,
     {kHead + "Failed to rename 'x2.partial' into 'x2' (Input/output error) !",
      kHead + "Failed to move 'x1.partial.earlier.2' back to 'x1' (Input/output error): 'x1.partial.earlier.2' "
              "holds the earlier file of 'x1' !"},
     {"exchange x1.partial x1", "rename x1 x1.partial.earlier.2", "rename x1.partial x1", "rename x2.partial x2",
      "rename x1 x1.partial", "rename x1.partial.earlier.2 x1"},
     undoFailed},
  };
  int index = 0;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    const std::string dir = "aside" + std::to_string(index++);
    std::filesystem::create_directory(dir);
    std::filesystem::current_path(dir);
    for (const auto& file : rescued) WriteFile(file.first, file.second);
    WriteFile("x1", "earlier 1");
    WriteFile("x1.partial", "new 1");
    WriteFile("x2.partial", "new 2");
    std::vector<OutputRename> files = {{"x1.partial", "x1"}, {"x2.partial", "x2"}};
    int result = 0;
    std::vector<std::string> calls;
    {
      ScopedFileSystemCalls fileCalls;
      fileCalls.FailRename("", 0, EINVAL, true);
      if (c.m_X2Fails)
      {
        fileCalls.FailRename("x2", 1, EIO);
        fileCalls.FailRename("x1", 2, EIO);
      }
      testing::internal::CaptureStderr();
      result = Misc_CommitOutputs(files, kCaller);
      calls = ScopedFileSystemCalls::GetCalls();
    }
    EXPECT_EQ(result, c.m_Result);
    EXPECT_EQ(SplitLines(testing::internal::GetCapturedStderr()), c.m_Errors);
    EXPECT_EQ(calls, c.m_Calls);
    EXPECT_TRUE(Files() == c.m_After);
    std::filesystem::current_path("..");
  }
}
