// The types of the design model: kind, bounds, literals and the FLI memory layout of their values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace minisim {

class SimType {
  public:
    // Enumeration of the given literal images (character literals with their quotes).
    static std::unique_ptr<SimType> enumeration(std::string name, std::vector<std::string> images);
    static std::unique_ptr<SimType> integer(std::string name, int32_t left, int32_t right);
    static std::unique_ptr<SimType> array(std::string name, const SimType* element, int32_t left,
                                          int32_t right);
    // Real, time and the kinds without a value form (record, physical, access, file).
    static std::unique_ptr<SimType> plain(std::string name, int kind);

    const std::string& name() const { return name_; }
    int kind() const { return kind_; }
    const SimType* element() const { return element_; }
    const std::vector<std::string>& literals() const { return literals_; }
    // Null-terminated array of the literal images, as handed out to foreign code.
    char** literalArray() { return literalPointers_.data(); }

    int32_t left() const { return left_; }
    int32_t right() const { return right_; }
    int32_t low() const { return left_ < right_ ? left_ : right_; }
    int32_t high() const { return left_ < right_ ? right_ : left_; }
    // Number of values (enumerations, integers) or elements (arrays), clamped to int32.
    int32_t length() const;

    bool isArray() const;
    // True for the kinds whose values have a text form (enumerations, numbers, arrays of them).
    bool hasValue() const;
    // Bytes of one scalar element (enumerations of more than 256 literals take 4).
    size_t scalarSize() const;
    // Bytes of a whole value, array elements flattened left to right.
    size_t valueSize() const;
    // The innermost element type (the type itself for scalars).
    const SimType& scalarType() const;
    // The leftmost value, in memory layout.
    std::vector<uint8_t> leftmostValue() const;
    // Position of the character literal 'c', or -1.
    int32_t characterPosition(char c) const;

  private:
    SimType(std::string name, int kind) : name_(std::move(name)), kind_(kind) {}

    std::string name_;
    int kind_;
    std::vector<std::string> literals_;
    std::vector<char*> literalPointers_;
    int32_t left_ = 0;
    int32_t right_ = 0;
    const SimType* element_ = nullptr;
};

// The named types of a design: the predefined ones and those a script declares.
class TypeTable {
  public:
    TypeTable();
    // Null when no type of that name exists.
    SimType* find(const std::string& name) const;
    // Throws TextException when the name is taken.
    SimType* add(std::unique_ptr<SimType> type);

  private:
    std::map<std::string, std::unique_ptr<SimType>> types_;
};

}  // namespace minisim
