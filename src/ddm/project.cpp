// Projects: .dmrc, the project key table, project lists.
#include "ddm_internal.h"

namespace ddm {
void closeAllProjects() {}
}  // namespace ddm
