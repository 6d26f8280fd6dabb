// The library's one failure type: an exception whose only content is its message text.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace numeko {

class TextException : public std::exception {
  public:
    explicit TextException(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& text() const noexcept { return text_; }

  private:
    std::string text_;
};

}  // namespace numeko
