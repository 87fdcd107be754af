// Every test of this program runs in folders of its own (see private_folders.h).
#include "private_folders.h"

namespace {

[[maybe_unused]] const bool kPrivateFolders = pelmarine::test::use_private_launcher_folders();

}  // namespace
