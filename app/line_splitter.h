#pragma once
// Cuts a byte stream (a child program's output) into lines at LF, CR LF or a lone CR, so that
// progress lines rewritten with CR arrive one by one. How the bytes are split into pieces never
// changes the lines.
#include <cstddef>
#include <string>
#include <string_view>

namespace vh {

class LineSplitter {
public:
    // A line longer than max_line_bytes is handed out in pieces of that size, so a stream that
    // never ends a line cannot grow the buffer without bound.
    explicit LineSplitter(std::size_t max_line_bytes = 64 * 1024);

    void feed(std::string_view bytes);
    // No more bytes come: what is left becomes the last line.
    void finish();
    // The next line without its end; false when no whole line is there yet (or, after finish,
    // when every line has been returned).
    bool next(std::string& line);

    void clear();

private:
    std::size_t max_;
    std::string buffer_;
    std::size_t head_ = 0;     // bytes before head_ are handed out
    std::size_t scanned_ = 0;  // no line end in [head_, scanned_)
    bool finished_ = false;
    // The last line ended with a CR at the very end of the bytes fed so far; an LF that comes
    // next belongs to that line end.
    bool skip_lf_ = false;
};

}  // namespace vh
