// The text copy behind the FLI entries that hand out names the binding frees.
#include "fli_model_entries.h"

namespace numeko {

char* fliCopyText(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) {
        std::memcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

}  // namespace numeko
