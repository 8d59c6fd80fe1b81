/*
 * Keeps an ordered, growing array of raw pointers. The list owns the array but not what the
 * entries point to, so removing, clearing or destroying leaves those objects alone. Null and
 * duplicate entries are accepted, and clearing keeps the array for reuse.
 */
#include <Vantor.h>

#include <cstdlib>
#include <cstring>
#include <new>

Zel_List::Zel_List() : ppItems_(nullptr), iCount_(0), iCapacity_(0) {}

// Delegating first gives the assignment a valid empty list, and lets the destructor free the array
// if AddItem throws.
Zel_List::Zel_List(const Zel_List& other) : Zel_List() { *this = other; }

Zel_List& Zel_List::operator=(const Zel_List& other) {
    if (this == &other) return *this;
    ReleaseItems();
    for (int i = 0; i < other.iCount_; ++i) AddItem(other.ppItems_[i]);
    return *this;
}

Zel_List::~Zel_List() { std::free(ppItems_); }

void Zel_List::AddItem(void* item) {
    if (iCount_ == iCapacity_) {
        // Room grows 8, 16, 32 and so on. The old array stays in place until realloc has
        // succeeded.
        int capacity = iCapacity_ ? iCapacity_ * 2 : 8;
        void* grown = std::realloc(ppItems_, sizeof(void*) * static_cast<size_t>(capacity));
        if (!grown) throw std::bad_alloc();
        ppItems_ = static_cast<void**>(grown);
        iCapacity_ = capacity;
    }
    ppItems_[iCount_++] = item;
}

int Zel_List::GetItemCount() const { return iCount_; }

void* Zel_List::GetItem(int index) const {
    return (index >= 0 && index < iCount_) ? ppItems_[index] : nullptr;
}

int Zel_List::FindItem(const void* item) const {
    for (int i = 0; i < iCount_; ++i)
        if (ppItems_[i] == item) return i;
    return -1;
}

bool Zel_List::RemoveItem(int index) {
    if (index < 0 || index >= iCount_) return false;
    // Closes the gap and keeps the order: removing index 1 of 5 moves 3 pointers.
    std::memmove(ppItems_ + index, ppItems_ + index + 1,
                 sizeof(void*) * static_cast<size_t>(iCount_ - index - 1));
    --iCount_;
    return true;
}

void Zel_List::ReleaseItems() { iCount_ = 0; }
