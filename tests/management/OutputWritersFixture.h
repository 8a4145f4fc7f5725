// A real output manager in a scratch directory for the image, list and table
// writers, with the console captured around one call.
#ifndef VELDAR_TESTS_OUTPUTWRITERSFIXTURE_H
#define VELDAR_TESTS_OUTPUTWRITERSFIXTURE_H

#include "oOutputManager.h"
#include "TestSupport.h"

#include <functional>
#include <string>

class OutputWriters : public testsupport::ScratchDirTest
{
  protected:
    void TearDown() override
    {
      delete mp_Manager;
      // The system never resets the pointer; later tests must not write
      // through a deleted manager.
      oOutputManager::mp_Instance = nullptr;
      testsupport::ScratchDirTest::TearDown();
    }

    oOutputManager& Manager(const std::string& a_Root = "run1", int a_Verbose = 0)
    {
      delete mp_Manager;
      oOutputManager::mp_Instance = nullptr;
      mp_Manager = new oOutputManager(a_Root, a_Verbose);
      return *mp_Manager;
    }

    // Runs a_Call with both console streams captured.
    struct Outcome
    {
      int m_Result;
      std::string m_Stdout;
      std::string m_Stderr;
    };
    Outcome Capture(const std::function<int()>& a_Call)
    {
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      Outcome outcome;
      outcome.m_Result = a_Call();
      outcome.m_Stdout = testing::internal::GetCapturedStdout();
      outcome.m_Stderr = testing::internal::GetCapturedStderr();
      return outcome;
    }

    oOutputManager* mp_Manager = nullptr;
};

#endif
