// The design model: path look-up and construction of regions and signals.
#include "design.h"

#include "common/text_exception.h"

using numeko::TextException;

namespace minisim {

// Strips at most one leading slash, so "/top/u1" and "top/u1" both give {"top", "u1"}; an empty
// path, "//top" or "top/" yields an empty name and throws.
std::vector<std::string> Design::splitPath(const std::string& path) {
    std::string rest = path;
    if (!rest.empty() && rest[0] == '/') {
        rest.erase(0, 1);
    }
    std::vector<std::string> names;
    size_t start = 0;
    while (true) {
        size_t slash = rest.find('/', start);
        // When no slash is left, npos as the count takes the rest of the string.
        std::string name = rest.substr(start, slash == std::string::npos ? slash : slash - start);
        if (name.empty()) {
            throw TextException("bad path \"" + path + "\"");
        }
        names.push_back(name);
        if (slash == std::string::npos) {
            return names;
        }
        start = slash + 1;
    }
}

Region* Design::findRegion(const std::vector<std::string>& names, size_t count) const {
    // Walks down from the roots, one name per level; a count of 0 returns null because found is
    // never set.
    const std::vector<std::unique_ptr<Region>>* level = &roots_;
    Region* found = nullptr;
    for (size_t i = 0; i < count; ++i) {
        found = nullptr;
        for (const std::unique_ptr<Region>& region : *level) {
            if (region->name == names[i]) {
                found = region.get();
                break;
            }
        }
        if (!found) {
            return nullptr;
        }
        level = &found->children;
    }
    return found;
}

// Turns the malformed-path exception into null, as findSignal does.
Region* Design::findRegion(const std::string& path) const {
    try {
        std::vector<std::string> names = splitPath(path);
        return findRegion(names, names.size());
    } catch (const TextException&) {
        return nullptr;
    }
}

Signal* Design::findSignal(const std::string& path) const {
    try {
        std::vector<std::string> names = splitPath(path);
        // The last name is the signal, so a one-name path searches for a region with count 0 and
        // always finds none.
        Region* region = findRegion(names, names.size() - 1);
        if (!region) {
            return nullptr;
        }
        for (const std::unique_ptr<Signal>& signal : region->signals) {
            if (signal->name == names.back()) {
                return signal.get();
            }
        }
    } catch (const TextException&) {
    }
    return nullptr;
}

Region* Design::addRegion(const std::string& path, int kind) {
    std::vector<std::string> names = splitPath(path);
    Region* parent = nullptr;
    std::vector<std::unique_ptr<Region>>* level = &roots_;
    // A one-name path adds a new root; a longer one needs its parent to exist already, so
    // "/top/u1/u2" needs "/top/u1".
    if (names.size() > 1) {
        parent = findRegion(names, names.size() - 1);
        if (!parent) {
            // The parent path is the text before the last slash, giving for example no region
            // "/top/u1".
            throw TextException("no region \"" + path.substr(0, path.rfind('/')) + "\"");
        }
        level = &parent->children;
    }
    for (const std::unique_ptr<Region>& region : *level) {
        if (region->name == names.back()) {
            throw TextException("region \"" + path + "\" already exists");
        }
    }
    auto region = std::make_unique<Region>();
    region->name = names.back();
    // Built from the parent's fullName, so it always starts with "/" whether or not the given path
    // did.
    region->fullName = (parent ? parent->fullName : std::string()) + "/" + names.back();
    region->kind = kind;
    region->parent = parent;
    level->push_back(std::move(region));
    return level->back().get();
}

Signal* Design::addSignal(const std::string& path, SimType* type, int mode,
                          std::vector<uint8_t> initial) {
    std::vector<std::string> names = splitPath(path);
    // Signals live only in regions, so a path needs at least a region name and a signal name.
    if (names.size() < 2) {
        throw TextException("signal path \"" + path + "\" names no region");
    }
    Region* region = findRegion(names, names.size() - 1);
    if (!region) {
        throw TextException("no region \"" + path.substr(0, path.rfind('/')) + "\"");
    }
    for (const std::unique_ptr<Signal>& signal : region->signals) {
        if (signal->name == names.back()) {
            throw TextException("signal \"" + path + "\" already exists");
        }
    }
    auto signal = std::make_unique<Signal>();
    signal->name = names.back();
    signal->region = region;
    signal->type = type;
    signal->mode = mode;
    signal->initial = std::move(initial);
    // The initial bytes are kept beside the value so that resetValues can restore them.
    signal->value = signal->initial;
    region->signals.push_back(std::move(signal));
    return region->signals.back().get();
}

void Design::resetValues() {
    // An explicit stack instead of recursion, so deep region trees cost no call depth; the
    // visiting order does not matter because each signal is reset on its own.
    std::vector<Region*> pending;
    for (const std::unique_ptr<Region>& root : roots_) {
        pending.push_back(root.get());
    }
    while (!pending.empty()) {
        Region* region = pending.back();
        pending.pop_back();
        for (const std::unique_ptr<Signal>& signal : region->signals) {
            signal->value = signal->initial;
        }
        for (const std::unique_ptr<Region>& child : region->children) {
            pending.push_back(child.get());
        }
    }
}

}  // namespace minisim
