#include "app/runtime.h"

namespace core {

Runtime& runtime() {
    static Runtime* const instance = new Runtime;
    return *instance;
}

} // namespace core
