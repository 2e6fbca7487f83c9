/*
 * Buffers fed bytes and hands them out line by line. feed appends, and next searches from
 * scanned_, so bytes already searched are not read again while a line is incomplete. The caller
 * should call next until it returns false, after each feed and again after finish.
 */
#include "app/line_splitter.h"

#include <algorithm>

namespace vh {

LineSplitter::LineSplitter(std::size_t max_line_bytes) : max_(std::max<std::size_t>(1, max_line_bytes)) {}

void LineSplitter::feed(std::string_view bytes) {
    if (bytes.empty()) return;
    // Waiting until half the buffer is used up means an erase never moves more bytes than it
    // drops.
    if (head_ > 0 && head_ * 2 >= buffer_.size()) {
        buffer_.erase(0, head_);
        scanned_ -= head_;
        head_ = 0;
    }
    buffer_.append(bytes);
}

void LineSplitter::finish() { finished_ = true; }

bool LineSplitter::next(std::string& line) {
    if (skip_lf_ && head_ < buffer_.size()) {
        if (buffer_[head_] == '\n') ++head_;
        skip_lf_ = false;
    }
    scanned_ = std::max(scanned_, head_);
    // A line of exactly max_ bytes may still end with its own line end.
    const std::size_t limit = std::min(buffer_.size(), head_ + max_ + 1);
    std::size_t end = scanned_;
    while (end < limit && buffer_[end] != '\n' && buffer_[end] != '\r') ++end;
    if (end < limit) {
        line.assign(buffer_, head_, end - head_);
        head_ = end + 1;
        if (buffer_[end] == '\r') {
            if (head_ < buffer_.size()) {
                if (buffer_[head_] == '\n') ++head_;
            } else {
                skip_lf_ = true;  // hand the line out now rather than wait for what follows
            }
        }
        scanned_ = head_;
        return true;
    }
    const std::size_t left = buffer_.size() - head_;
    // With exactly max_ bytes and no line end, next waits for one more byte or finish.
    if (left > max_ || (finished_ && left > 0)) {
        const std::size_t n = std::min(left, max_);
        line.assign(buffer_, head_, n);
        head_ += n;
        scanned_ = head_;
        return true;
    }
    scanned_ = end;
    if (head_ == buffer_.size()) {
        buffer_.clear();
        head_ = scanned_ = 0;
    }
    return false;
}

void LineSplitter::clear() {
    buffer_.clear();
    head_ = scanned_ = 0;
    finished_ = false;
    skip_lf_ = false;
}

}  // namespace vh
