// Vector: the growable array behind every list of the system.
//
// The work is done once, in VectorBase, over untyped elements; Vector<T> is
// a thin typed face. Plain-data element types (handles, sizes, flags,
// records of plain data) are copied bytewise and need no destruction; other
// types supply a copy and a destroy operation through ElementOps. Capacity
// grows to 2 * count + 2 when full, so it runs 2, 6, 14, 30, ...
//
// Every index is checked: an index at or beyond the count ends the run
// through ExitWithFailure, as does a size that cannot be represented.
#pragma once

#include <stdint.h>
#include <new>  // placement new only

#include "common/failure.h"

struct ElementOps {
  void (*destroy)(void* element);
  void (*copy)(void* target, const void* source);
};

class VectorBase {
 public:
  uint32_t Size() const { return count; }
  uint32_t Capacity() const { return capacity; }
  bool IsEmpty() const { return count == 0; }
  // Destroys the elements; the block and the capacity stay.
  void Clear();
  // Moves the elements into a block of exactly n elements if capacity < n.
  void Reserve(uint32_t n);
  // Destroys and removes the element at index; index >= count ends the run.
  void Delete(uint32_t index);

 protected:
  // Exchanges the elements of two vectors of one element type.
  void SwapWith(VectorBase& other);
  // Out of line: one call where a vector is made, not five stores.
  __attribute__((noinline)) VectorBase(const ElementOps* elementOps, uint32_t size);
  ~VectorBase();
  void AssignFrom(const VectorBase& other);
  // Appends a copy of element; returns the new element.
  void* AddRaw(const void* element);
  void ResizeRaw(uint32_t n, const void* filler);
  void* At(uint32_t index) const {
    if (index >= count) ExitWithFailure();
    return items + (uint64_t)index * elementSize;
  }
  uint8_t* Items() const { return items; }

 private:
  void MoveToBlock(uint32_t newCapacity);
  void CopyElement(void* target, const void* source) const;
  void DestroyRange(uint32_t from, uint32_t to);

  const ElementOps* ops;  // null for plain data
  uint8_t* items;
  uint32_t elementSize;
  uint32_t capacity;
  uint32_t count;
};

template <class T>
struct VectorElementOps {
  static void Destroy(void* element) { static_cast<T*>(element)->~T(); }
  static void Copy(void* target, const void* source) { new (target) T(*static_cast<const T*>(source)); }
  static const ElementOps* Get() {
    if (__is_trivially_copyable(T)) return 0;
    static const ElementOps ops = {&Destroy, &Copy};
    return &ops;
  }
};

template <class T>
class Vector : public VectorBase {
 public:
  Vector() : VectorBase(VectorElementOps<T>::Get(), sizeof(T)) {}
  Vector(const Vector& other) : VectorBase(VectorElementOps<T>::Get(), sizeof(T)) { AssignFrom(other); }
  Vector& operator=(const Vector& other) {
    if (this != &other) AssignFrom(other);
    return *this;
  }
  T& Add(const T& element) { return *static_cast<T*>(AddRaw(&element)); }
  // Exchanges the elements with other's, copying none.
  void Swap(Vector& other) { SwapWith(other); }
  void Resize(uint32_t n, const T& filler) { ResizeRaw(n, &filler); }
  T& operator[](uint32_t index) { return *static_cast<T*>(At(index)); }
  const T& operator[](uint32_t index) const { return *static_cast<const T*>(At(index)); }
  T& Back() { return (*this)[Size() - 1]; }
  // Raw access to the elements, for callers that walk them in a loop that
  // is bounded by Size().
  T* Data() { return reinterpret_cast<T*>(Items()); }
  const T* Data() const { return reinterpret_cast<const T*>(Items()); }
};
