// Case folding and path splitting for the hosts' design models.
#include "design_paths.h"

#include <cctype>
#include <cstring>

namespace numeko {

std::string lowerName(std::string text) {
    for (char& c : text) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::vector<std::string> splitPath(const std::string& path, const char* separators) {
    const size_t count = std::strlen(separators);
    // With no separators at all, the path splits at '/'. Otherwise the first separator, in the
    // order given, that occurs in the path wins. For example, separators ".:" and path "a.b:c"
    // split at '.' into "a" and "b:c".
    char separator = count > 0 ? separators[count - 1] : '/';
    for (size_t i = 0; i < count; ++i) {
        if (path.find(separators[i]) != std::string::npos) {
            separator = separators[i];
            break;
        }
    }
    std::vector<std::string> parts;
    std::string part;
    // Leading, trailing or doubled separators give no empty names, so "//a//b/" yields "a" and
    // "b".
    for (char c : path) {
        if (c == separator) {
            if (!part.empty()) {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) {
        parts.push_back(part);
    }
    return parts;
}

bool splitSignalPath(const std::string& path, const char* separators, std::string& regionPath,
                     std::string& name) {
    std::vector<std::string> parts = splitPath(path, separators);
    if (parts.empty()) {
        return false;
    }
    // Only the signal's name is folded to lower case; the region names keep their spelling, and a
    // one-name path leaves regionPath empty.
    name = lowerName(parts.back());
    parts.pop_back();
    regionPath.clear();
    for (const std::string& part : parts) {
        regionPath += "/" + part;
    }
    return true;
}

}  // namespace numeko
