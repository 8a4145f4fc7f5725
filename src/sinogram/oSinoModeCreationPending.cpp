// Inputs that this build of the converter cannot read yet. Each one refuses
// with an error line, so that InitInputFiles reports the input as failed
// instead of converting without it. A definition here is removed when the
// real reader is added in its own file.
#include "oSinoModeCreation.h"

#include "oMessages.h"

namespace
{
int RefuseInput(const char* a_Method, const std::string& a_Path)
{
  Misc_LogErr(Misc_Str("***** oSinoModeCreation::", a_Method, "() -> Input '", a_Path,
                       "' cannot be read: this kind of input is not supported by this build !"));
  return 1;
}
}  // namespace

int oSinoModeCreation::InitListMode(const std::string& a_Header) { return RefuseInput("InitListMode", a_Header); }
