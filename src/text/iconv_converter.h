// Internal to the text module: one iconv descriptor with RAII, and a
// per-thread cache of them, so conversions share no state between threads
// and do not pay for iconv_open on every log line, path and document.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::text::detail {

class Converter {
  public:
    Converter(const char* to, const char* from);
    ~Converter();
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts what it can; an invalid or incomplete sequence is copied as
    // one raw byte and the conversion goes on after it. Without a
    // descriptor the input comes back as it is.
    std::string convert(std::string_view input);
    // The whole input converted, or nullopt when any byte does not convert.
    std::optional<std::string> convert_exact(std::string_view input);

  private:
    // Runs iconv over `input`; on a byte it cannot convert it either copies
    // it raw and goes on (`keep_bad_bytes`) or stops and returns false.
    bool run(std::string_view input, std::string& out, bool keep_bad_bytes);

    iconv_t cd_;
};

// The calling thread's converter between two iconv names, opened once.
Converter& converter(std::string_view to, std::string_view from);

}  // namespace quorvane::text::detail
