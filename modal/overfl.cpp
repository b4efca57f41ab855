#include "modal/modal.h"

namespace shearsim {

// Floating-point overflow is never trapped in this program: the probe always
// answers 2, "no overflow occurred", and the caller goes on unchanged.
//   flag   out: 2
void overfl(int& flag) { flag = 2; }

}  // namespace shearsim
