// A list of pointers that holds its first items in place and takes a heap
// block only when it grows beyond them: for the short lists the type checks
// make per call (the parameters of a chain, the overloads of a name), which
// rarely hold more than a few items.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace zrk {

template <class T, size_t N>
class tshortlist {
 public:
  void push_back(T item) {
    if (count_ < N) {
      inline_[count_] = item;
    } else {
      if (count_ == N) more_.assign(inline_.begin(), inline_.end());
      more_.push_back(item);
    }
    ++count_;
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const T* begin() const { return count_ <= N ? inline_.data() : more_.data(); }
  const T* end() const { return begin() + count_; }
  T operator[](size_t i) const { return begin()[i]; }

 private:
  std::array<T, N> inline_{};
  std::vector<T> more_;
  size_t count_ = 0;
};

}  // namespace zrk
