#pragma once

#include <cstdint>
#include <vector>

namespace sorvantel {

// The pre-buffer: keeps the newest `capacity` samples, oldest first. Pushing
// costs the same whatever the size, and once the storage has grown to the
// capacity it never allocates again, not even after clear(), so the audio
// callback can push without touching the allocator.
class SampleRing {
public:
    void set_capacity(std::uint64_t capacity) {
        clear();
        capacity_ = capacity;
    }
    std::uint64_t capacity() const { return capacity_; }
    std::size_t size() const { return storage_.size(); }
    bool empty() const { return storage_.empty(); }

    void push(float value) {
        if (storage_.size() < capacity_) {
            storage_.push_back(value);
        } else if (capacity_ != 0) {
            storage_[oldest_] = value;
            if (++oldest_ == storage_.size()) oldest_ = 0;
        }
    }

    // Appends the samples to `out`, oldest first.
    void copy_to(std::vector<float>& out) const {
        out.insert(out.end(), storage_.begin() + static_cast<std::ptrdiff_t>(oldest_), storage_.end());
        out.insert(out.end(), storage_.begin(), storage_.begin() + static_cast<std::ptrdiff_t>(oldest_));
    }

    void clear() {
        storage_.clear();
        oldest_ = 0;
    }

private:
    std::vector<float> storage_;
    std::size_t oldest_ = 0;  // index of the oldest sample once the ring is full
    std::uint64_t capacity_ = 0;
};

}  // namespace sorvantel
