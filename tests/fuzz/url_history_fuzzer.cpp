// The history reader over arbitrary file bytes: the input is an address, a
// line feed, then the history file. Every item read is a normalised address
// of one line; remembering an address keeps every old byte and, once
// recorded, the address is the file's last item and is known from then on.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/url_history.h"
#include "fuzz_input.h"
#include "platform/platform.h"
#include "text/gbk_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvane;
    if (size > 8192) return 0;
    const auto input = fuzz::fields(data, size, 2);
    const std::string_view address = input[0], old_bytes = input[1];
    const std::string history = fuzz::scratch_folder() + "/history.txt";
    if (!platform::write_file(history, old_bytes))
        fuzz::invariant_failed("history file not written");

    for (const auto& item : app::history_items(history)) {
        QUORVANE_FUZZ_CHECK(text::starts_with_ignore_case(item, "http://") ||
                                text::starts_with_ignore_case(item, "https://"),
                            item);
        QUORVANE_FUZZ_CHECK(item.find('\n') == std::string::npos, item);
    }
    (void)app::host_address(address);

    const app::Remembered remembered = app::remember_address(history, address, true);
    const auto new_bytes = platform::read_file(history);
    QUORVANE_FUZZ_CHECK(new_bytes && new_bytes->starts_with(old_bytes), old_bytes);
    if (remembered.outcome != app::RememberOutcome::recorded) return 0;

    // An address of one line, read back from a file whose text the reader
    // sees whole (no zero byte).
    const std::string& normal = remembered.address;
    if (normal.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos ||
        old_bytes.find('\0') != std::string_view::npos)
        return 0;
    const auto items = app::history_items(history);
    QUORVANE_FUZZ_CHECK(!items.empty() && items.back() == normal, normal);
    QUORVANE_FUZZ_CHECK(app::remember_address(history, address, true).outcome ==
                            app::RememberOutcome::already_known,
                        normal);
    return 0;
}
