#include "armv4t/interpreter.h"

namespace armv4t {

const char* step_status_name(StepStatus status) {
    switch (status) {
        case StepStatus::Next: return "Next";
        case StepStatus::Branch: return "Branch";
        case StepStatus::ExceptionReturn: return "ExceptionReturn";
        case StepStatus::Swi: return "Swi";
        case StepStatus::Undefined: return "Undefined";
        case StepStatus::NotImplemented: return "NotImplemented";
    }
    return "?";
}

}  // namespace armv4t
