// An immutable list that several values may hold at once. Buffered and
// free-form values keep their elements in one: a node that aliases replay
// many times is then held once, however many places hold it, and copying a
// value copies no elements.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace ombrix::describe {

template <class T>
class SharedList {
  public:
    SharedList() = default;
    explicit SharedList(std::vector<T> items) {
        if (!items.empty())
            items_ = std::make_shared<const std::vector<T>>(std::move(items));
    }

    std::size_t size() const { return items_ ? items_->size() : 0; }
    bool empty() const { return size() == 0; }
    const T& operator[](std::size_t index) const { return (*items_)[index]; }
    const T* begin() const { return items_ ? items_->data() : nullptr; }
    const T* end() const { return items_ ? items_->data() + items_->size() : nullptr; }

    // Equal elements, whether shared or not.
    bool operator==(const SharedList& other) const {
        return items_ == other.items_ || std::equal(begin(), end(), other.begin(), other.end());
    }

  private:
    std::shared_ptr<const std::vector<T>> items_;
};

}  // namespace ombrix::describe
