// The last N events of a model (register writes, line levels, SPI transfers, exposures), oldest
// first. All N slots are taken when the history is made and written over in turn, so a module
// that runs for hours holds the same memory after its first event as after its millionth; a deque
// that grew to its bound took hours to get there at a few events a second.
// Not locked: the model that owns it guards it with its own mutex.
#pragma once

#include <cstddef>
#include <vector>

namespace sim {

template <class T>
class History {
public:
    explicit History(size_t capacity) : slots_(capacity ? capacity : 1) {}
    // Every slot starts as `blank`: one whose buffers are already the size an event needs.
    History(size_t capacity, const T &blank) : slots_(capacity ? capacity : 1, blank) {}

    size_t capacity() const { return slots_.size(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { first_ = size_ = 0; }

    // The i-th oldest event kept.
    const T &operator[](size_t i) const { return slots_[(first_ + i) % slots_.size()]; }
    const T &back() const { return (*this)[size_ - 1]; }

    void push(const T &v) { next() = v; }
    // Fills the next slot in place, over the oldest event once the history is full: a slot's own
    // buffers (a string, a byte vector) are reused rather than given back and taken anew.
    template <class Fill>
    void push_with(Fill fill)
    {
        fill(next());
    }

    // The last `n` events (all of them when fewer are kept), oldest first.
    std::vector<T> last(size_t n) const
    {
        const size_t k = n < size_ ? n : size_;
        std::vector<T> out;
        out.reserve(k);
        for (size_t i = size_ - k; i < size_; ++i) out.push_back((*this)[i]);
        return out;
    }
    std::vector<T> all() const { return last(size_); }

private:
    T &next()
    {
        const size_t cap = slots_.size();
        T &slot = slots_[(first_ + size_) % cap];
        if (size_ < cap)
            ++size_;
        else
            first_ = (first_ + 1) % cap;
        return slot;
    }

    std::vector<T> slots_;  // value-initialised: every page is touched once, when it is made
    size_t first_ = 0, size_ = 0;
};

}  // namespace sim
