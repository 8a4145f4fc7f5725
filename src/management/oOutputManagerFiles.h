// Shared by the output manager's image, list and table writers: the file names
// of the reconstruction images and of the lists and curve tables that tie
// them together, the output directory check and the checked text write.
// Each name is built here only, so that a frame list names exactly the
// headers the frame writer creates, and a coefficient header names exactly
// the curve tables the table writers create.
//
// Every name is a suffix put after the root name; the output manager's
// BuildOutputPath turns it into <prefix><root>/<root><suffix>.
#ifndef VELDAR_OOUTPUTMANAGERFILES_H
#define VELDAR_OOUTPUTMANAGERFILES_H

#include <cstdint>
#include <fstream>
#include <string>

class oOutputManager;

// An image header is named after its data file with this extension added.
const char* const kImageHeaderExtension = ".hdr";

// Curve tables of a dynamic reconstruction, named in every coefficient header.
const char* const kInputFunctionSuffix = "_input_function.txt";
const char* const kBasisFunctionsSuffix = "_basis_functions.txt";
const char* const kConvolvedBasisFunctionsSuffix = "_convolved_basis_functions.txt";

// "it" + (iteration + 1) for an iteration counted from 0; "bkprj" for a
// negative iteration, which marks a backprojection.
std::string Misc_IterationText(int a_Iteration);

// "_" + iteration text + "_fr" + frame [+ "_smth"] + ".i", frame counted from 1.
std::string Misc_FrameImageSuffix(int a_Iteration, int64_t a_Frame, bool a_Smoothed);

// "_it" + (iteration + 1) + "_tf" + function [+ "_smth"] + ".i", function
// counted from 1. Coefficient images have no backprojection form: the
// iteration number is written whatever its sign.
std::string Misc_CoefficientImageSuffix(int a_Iteration, int64_t a_Function, bool a_Smoothed);

// Frame list of one reconstruction: "_" + iteration text [+ "_smth"] + ".dyn".
std::string Misc_FrameListSuffix(int a_Iteration, bool a_Smoothed);

// Coefficient list of one dynamic reconstruction: "_it" + (iteration + 1)
// [+ "_smth"] + ".tbf", the iteration written whatever its sign.
std::string Misc_CoefficientListSuffix(int a_Iteration, bool a_Smoothed);

// 0 when the manager's output directory is ready; otherwise 1 after the line
// "***** <a_Method> -> Output directory '<prefix><root>' is not valid !".
int Misc_CheckOutputDirectory(const oOutputManager& a_Manager, const std::string& a_Method);

// Writes a_Text into a stream opened on a text file, then closes it. True
// only when the whole text reached the file: a full disk often shows only
// when the last buffer is flushed at the close.
bool Misc_WriteAndCloseText(std::ofstream& a_File, const std::string& a_Text);

#endif
