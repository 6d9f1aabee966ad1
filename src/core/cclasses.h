// Containers of the compiler core: pointer and object lists, hash lists of
// named items, intrusive linked lists, string lists, chained byte buffers,
// hash sets keyed by byte strings and growable bit sets.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/globtype.h"

namespace zrk {

class TCStream;

// Root of the compiler's object classes.  Owning containers free their
// objects through this virtual destructor.
class TObject {
 public:
  virtual ~TObject() = default;
};

// Raised by the containers on a bad index or a capacity beyond their limit.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// Largest number of items of a list.
constexpr int32_t MaxListSize = 0x7FFFFFF;

constexpr const char* SListIndexError = "List index exceeds bounds (%d)";
constexpr const char* SListCapacityError = "The maximum list capacity is reached (%d)";
constexpr const char* SListCountError = "List count too large (%d)";
constexpr const char* SHashCapacityError = "The capacity has to be a power of 2, but is set to %d";

// Raises EListError with the "%d" of msg replaced by value.
[[noreturn]] void listerror(const char* msg, int64_t value);

using TListCallback = void (*)(void* data, void* arg);
using TListSortCompare = int32_t (*)(void* item1, void* item2);

// ---------------------------------------------------------------------------
// Growable array of untyped pointers.  Never owns what the items point to.

class TJXList : public TObject {
 public:
  TJXList() = default;
  ~TJXList() override;
  TJXList(const TJXList&) = delete;
  TJXList& operator=(const TJXList&) = delete;

  int32_t count() const { return count_; }
  int32_t capacity() const { return capacity_; }
  // The item slots 0..count-1 (nullptr while the capacity is 0).
  void** list() const { return items_.get(); }

  void* get(int32_t index) const {
    if (index < 0 || index >= count_) listerror(SListIndexError, index);
    return items_[index];
  }
  void put(int32_t index, void* item);
  template <class T>
  T* at(int32_t index) const { return static_cast<T*>(get(index)); }

  int32_t add(void* item);
  void insert(int32_t index, void* item);
  void Delete(int32_t index);
  void* extract(void* item);
  void exchange(int32_t index1, int32_t index2);
  int32_t indexof(const void* item) const;
  void* last() const { return count_ > 0 ? items_[count_ - 1] : nullptr; }
  void move(int32_t curindex, int32_t newindex);
  void pack();
  void sort(TListSortCompare compare);
  // The same quicksort with any callable compare(pivot, item) -> int32_t.
  template <class Compare>
  void sortwith(Compare compare);
  void foreachcall(TListCallback proc, void* arg);
  template <class C>
  void foreachcall(C* obj, void (C::*proc)(void* data, void* arg), void* arg);
  void setcount(int32_t newcount);
  void setcapacity(int32_t newcapacity);
  void expand();
  void clear();

 private:
  template <class Compare>
  void quicksort(int32_t l, int32_t r, Compare& compare);
  void shrinkafterdelete();

  std::unique_ptr<void*[]> items_;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

// ---------------------------------------------------------------------------
// Pointer list of objects; when it owns them it frees an object whenever it
// drops it (delete, setitem, remove, clear).

using TObjectListCallback = void (*)(TObject* obj, void* arg);
using TObjectListSortCompare = int32_t (*)(TObject* item1, TObject* item2);

class TJXObjectList : public TObject {
 public:
  explicit TJXObjectList(bool freeobjects = true) : freeobjects_(freeobjects) {}
  ~TJXObjectList() override;
  TJXObjectList(const TJXObjectList&) = delete;
  TJXObjectList& operator=(const TJXObjectList&) = delete;

  bool ownsobjects() const { return freeobjects_; }
  void setownsobjects(bool own) { freeobjects_ = own; }
  int32_t count() const { return list_.count(); }
  int32_t capacity() const { return list_.capacity(); }
  TJXList& list() { return list_; }
  const TJXList& list() const { return list_; }

  TObject* get(int32_t index) const { return static_cast<TObject*>(list_.get(index)); }
  template <class T>
  T* at(int32_t index) const { return static_cast<T*>(get(index)); }
  void setitem(int32_t index, TObject* obj);
  int32_t add(TObject* obj) { return list_.add(obj); }
  void insert(int32_t index, TObject* obj) { list_.insert(index, obj); }
  void Delete(int32_t index);
  int32_t remove(TObject* obj);
  TObject* extract(TObject* obj) { return static_cast<TObject*>(list_.extract(obj)); }
  int32_t indexof(const TObject* obj) const { return list_.indexof(obj); }
  TObject* last() const { return static_cast<TObject*>(list_.last()); }
  void exchange(int32_t index1, int32_t index2) { list_.exchange(index1, index2); }
  void move(int32_t curindex, int32_t newindex) { list_.move(curindex, newindex); }
  void pack() { list_.pack(); }
  void sort(TObjectListSortCompare compare);
  void foreachcall(TObjectListCallback proc, void* arg);
  template <class C>
  void foreachcall(C* obj, void (C::*proc)(TObject* data, void* arg), void* arg);
  // Dropped items are not freed.
  void setcount(int32_t newcount);
  void clear();
  // clear, then concatlistcopy(other).
  void assign(const TJXObjectList& other);
  // Appends other's object pointers; the objects are shared, not copied.
  void concatlistcopy(const TJXObjectList& other);

 private:
  bool freeobjects_;
  TJXList list_;
};

// ---------------------------------------------------------------------------
// The string hash of all hash lists and sets: h := h * 33 + byte, mod 2^32.

constexpr uint32_t JXHashSeed = 5381;

// One byte more of a hash; for readers that hash a text as they make it.
constexpr uint32_t JXHashStep(uint32_t h, char byte) { return h * 33 + static_cast<unsigned char>(byte); }

inline uint32_t JXHash(const void* data, size_t len, uint32_t seed) {
  const auto* p = static_cast<const char*>(data);
  uint32_t h = seed;
  for (size_t i = 0; i < len; ++i) h = JXHashStep(h, p[i]);
  return h;
}
constexpr uint32_t JXHash(std::string_view s, uint32_t seed = JXHashSeed) {
  uint32_t h = seed;
  for (char ch : s) h = JXHashStep(h, ch);
  return h;
}

// ---------------------------------------------------------------------------
// Insertion-ordered list of named items with a chained hash index.  Names
// are short strings (cut to 255 characters), compared byte for byte; they
// are copied, with a length byte, into one name buffer of the list.

struct THashItem {
  uint32_t hashvalue;
  int32_t strindex;   // offset of the name's length byte in the name buffer
  int32_t nextindex;  // next item of the same chain, -1 ends it
  void* data;
};

class TJXHashObject;

class TJXHashList : public TObject {
 public:
  TJXHashList();
  ~TJXHashList() override;
  TJXHashList(const TJXHashList&) = delete;
  TJXHashList& operator=(const TJXHashList&) = delete;

  int32_t count() const { return count_; }
  int32_t capacity() const { return capacity_; }
  int32_t hashcapacity() const { return hashcapacity_; }  // bucket count
  int32_t strcount() const { return strcount_; }          // used bytes of the name buffer
  int32_t strcapacity() const { return strcapacity_; }

  int32_t add(std::string_view name, void* data);
  // The same with hash = JXHash of name cut to maxshortstringlength (a
  // caller that has hashed the name already).
  int32_t add(std::string_view name, uint32_t hash, void* data);
  void* get(int32_t index) const {
    if (index < 0 || index >= count_) listerror(SListIndexError, index);
    return items_[index].data;
  }
  template <class T>
  T* at(int32_t index) const { return static_cast<T*>(get(index)); }
  // Replaces the data without relinking the item.
  void put(int32_t index, void* data);
  std::string nameofindex(int32_t index) const;
  void* find(std::string_view name) const {
    name = shortname(name);
    return dataat(lookup(JXHash(name), name));
  }
  int32_t findindexof(std::string_view name) const {
    name = shortname(name);
    return lookup(JXHash(name), name);
  }
  // hash is JXHash(name) with the seed 5381.
  void* findwithhash(std::string_view name, uint32_t hash) const {
    return dataat(lookup(hash, shortname(name)));
  }
  int32_t indexof(const void* data) const;
  // Returns the item's index, or -1 when oldname is not found.
  int32_t rename(std::string_view oldname, std::string_view newname);
  void Delete(int32_t index);
  // Drops the nil items and rebuilds the chains; the storage is kept.
  void dropnil();
  // dropnil, then trims the item and name storage to what is used.
  void pack();
  void clear();
  void foreachcall(TListCallback proc, void* arg);
  template <class C>
  void foreachcall(C* obj, void (C::*proc)(void* data, void* arg), void* arg);

  void setcapacity(int32_t newcapacity);
  void sethashcapacity(int32_t newsize);
  void setstrcapacity(int32_t newcapacity);

 private:
  friend class TJXHashObject;
  static std::string_view shortname(std::string_view name) {
    return name.substr(0, maxshortstringlength);
  }
  // Whether the item is a live one of that name and hash.
  bool matches(const THashItem& it, uint32_t hash, std::string_view name) const {
    if (it.hashvalue != hash || !it.data) return false;
    const char* s = &strs_[it.strindex];
    if (static_cast<uint8_t>(s[0]) != name.size()) return false;
    // Most names (identifiers) are short: compared here rather than by a
    // call of memcmp, which pays for longer ones.
    if (name.size() > 16) return std::memcmp(s + 1, name.data(), name.size()) == 0;
    for (size_t i = 0; i < name.size(); ++i)
      if (s[i + 1] != name[i]) return false;
    return true;
  }
  // Index of the matching item (-1): the newest of its chain.
  int32_t lookup(uint32_t hash, std::string_view name) const {
    for (int32_t i = hashtable_[hash & hashmask_]; i != -1; i = items_[i].nextindex)
      if (matches(items_[i], hash, name)) return i;
    return -1;
  }
  void* dataat(int32_t index) const { return index >= 0 ? items_[index].data : nullptr; }
  // Index of the matching item and of its predecessor in the chain.
  int32_t internalfind(uint32_t hash, std::string_view name, int32_t& previndex) const;
  // The name at a name offset; empty for an offset outside the used bytes.
  std::string_view nameat(int32_t strindex) const {
    if (strindex < 0 || strindex >= strcount_) return {};
    const int32_t len = static_cast<uint8_t>(strs_[strindex]);
    if (strindex + 1 + len > strcount_) return {};
    return std::string_view(&strs_[strindex + 1], static_cast<size_t>(len));
  }
  void expand();
  void addtohashtable(int32_t index);
  void rehash();
  int32_t addstr(std::string_view name);
  void strexpand(int32_t minincrement);
  // Unlinks the item (previndex is its predecessor in its chain, -1 for the
  // chain head) and links it again under newname.
  void renameitem(int32_t index, int32_t previndex, std::string_view newname);

  std::unique_ptr<THashItem[]> items_;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  uint32_t hashmask_ = 0;
  // The chain heads: a table of up to inline_buckets buckets (that of
  // every new or cleared list, and of most symbol tables) lies in the list
  // itself, a larger one on the heap.
  static constexpr int32_t inline_buckets = 8;
  int32_t* hashtable_ = inlinetable_;
  int32_t inlinetable_[inline_buckets] = {-1};
  std::unique_ptr<int32_t[]> heaptable_;
  int32_t hashcapacity_ = 1;
  std::unique_ptr<char[]> strs_;
  int32_t strcount_ = 0;
  int32_t strcapacity_ = 0;
};

// Hash list of objects, optionally owning them.
class TJXHashObjectList : public TObject {
 public:
  explicit TJXHashObjectList(bool freeobjects = true) : freeobjects_(freeobjects) {}
  ~TJXHashObjectList() override;
  TJXHashObjectList(const TJXHashObjectList&) = delete;
  TJXHashObjectList& operator=(const TJXHashObjectList&) = delete;

  bool ownsobjects() const { return freeobjects_; }
  void setownsobjects(bool own) { freeobjects_ = own; }
  TJXHashList& list() { return list_; }
  const TJXHashList& list() const { return list_; }
  int32_t count() const { return list_.count(); }

  void clear();
  int32_t add(std::string_view name, TObject* obj) { return list_.add(name, obj); }
  int32_t add(std::string_view name, uint32_t hash, TObject* obj) { return list_.add(name, hash, obj); }
  TObject* get(int32_t index) const { return static_cast<TObject*>(list_.get(index)); }
  template <class T>
  T* at(int32_t index) const { return static_cast<T*>(get(index)); }
  void setitem(int32_t index, TObject* obj);
  void Delete(int32_t index);
  int32_t remove(TObject* obj);
  // Takes the object found under name out (freed when the list owns it)
  // and leaves its slot empty (get gives nil there); the list drops its
  // empty slots once they are half of it (keeping its storage), so a
  // removal costs one lookup, not a rebuild.  False when name does not lead
  // to obj.
  bool vacate(std::string_view name, TObject* obj);
  // Takes every object for which drop(obj) is true out (freed when the list
  // owns it) and closes the gaps in one pass.  Returns how many went.
  template <class F>
  int32_t remove_if(F drop);
  int32_t indexof(const TObject* obj) const { return list_.indexof(obj); }
  TObject* find(std::string_view name) const { return static_cast<TObject*>(list_.find(name)); }
  int32_t findindexof(std::string_view name) const { return list_.findindexof(name); }
  TObject* findwithhash(std::string_view name, uint32_t hash) const {
    return static_cast<TObject*>(list_.findwithhash(name, hash));
  }
  std::string nameofindex(int32_t index) const { return list_.nameofindex(index); }
  int32_t rename(std::string_view oldname, std::string_view newname) {
    return list_.rename(oldname, newname);
  }

 private:
  bool freeobjects_;
  int32_t vacant_ = 0;  // empty slots left by vacate
  TJXHashList list_;
};

template <class F>
int32_t TJXHashObjectList::remove_if(F drop) {
  int32_t removed = 0;
  for (int32_t i = 0; i < list_.count(); ++i) {
    TObject* obj = get(i);
    if (!obj || !drop(obj)) continue;
    setitem(i, nullptr);
    ++removed;
  }
  if (removed > 0) {
    list_.pack();
    vacant_ = 0;
  }
  return removed;
}

// An object that lives in a TJXHashObjectList and finds its name there.
class TJXHashObject : public TObject {
 public:
  // No owner (createnotowned).
  TJXHashObject() = default;
  // Added to list under name; list becomes the owner (create).
  TJXHashObject(TJXHashObjectList* list, std::string_view name);

  TJXHashObjectList* owner() const { return owner_; }
  // Adds the object to newlist under its current name; newlist becomes the
  // owner.  The old list still holds the object.
  void changeowner(TJXHashObjectList* newlist);
  // The same under another name: as changeowner and then rename, without
  // adding the current name first.
  void changeowner(TJXHashObjectList* newlist, std::string_view name);
  // The same with the name's hash as the list computes it (see
  // TJXHashList::add).
  void changeowner(TJXHashObjectList* newlist, std::string_view name, uint32_t hash);
  // Renames the object's own entry in its owner's list.
  void rename(std::string_view newname);
  virtual std::string getname() const;
  virtual uint32_t gethash() const;
  // The name as the owner's list keeps it, without a copy: valid until a
  // name is added to that list.
  std::string_view nameview() const {
    if (!owner_) return {};
    return owner_->list().nameat(strindex_);
  }

 protected:
  TJXHashObjectList* owner_ = nullptr;
  int32_t strindex_ = -1;
};

// ---------------------------------------------------------------------------
// Intrusive doubly linked list.

class TLinkedListItem : public TObject {
 public:
  TLinkedListItem() = default;
  // A new item of the same class with the same contents (links included;
  // the list operation that inserts the copy resets them).  Every subclass
  // whose items are copied overrides it with `return new X(*this);`, its
  // copy constructor giving the copy its own share of owned fields.
  virtual TLinkedListItem* getcopy() const;

  TLinkedListItem* previous = nullptr;
  TLinkedListItem* next = nullptr;

 protected:
  TLinkedListItem(const TLinkedListItem&) = default;
  TLinkedListItem& operator=(const TLinkedListItem&) = default;
};

class TLinkedList : public TObject {
 public:
  TLinkedList() = default;
  ~TLinkedList() override;
  TLinkedList(const TLinkedList&) = delete;
  TLinkedList& operator=(const TLinkedList&) = delete;

  int32_t count() const { return count_; }
  TLinkedListItem* first() const { return first_; }
  TLinkedListItem* last() const { return last_; }
  bool empty() const { return first_ == nullptr; }

  void insert(TLinkedListItem* item);
  void insertbefore(TLinkedListItem* item, TLinkedListItem* loc) {
    item->previous = loc->previous;
    item->next = loc;
    if (loc->previous)
      loc->previous->next = item;
    else
      first_ = item;
    loc->previous = item;
    ++count_;
  }
  virtual void insertafter(TLinkedListItem* item, TLinkedListItem* loc);
  void concat(TLinkedListItem* item) {
    item->next = nullptr;
    item->previous = last_;
    if (last_)
      last_->next = item;
    else
      first_ = item;
    last_ = item;
    ++count_;
  }
  // Unlinks item (nil does nothing) and clears its links; it is not freed.
  void remove(TLinkedListItem* item) {
    if (!item) return;
    if (item->previous)
      item->previous->next = item->next;
    else
      first_ = item->next;
    if (item->next)
      item->next->previous = item->previous;
    else
      last_ = item->previous;
    item->previous = nullptr;
    item->next = nullptr;
    --count_;
  }
  // Unlinks every item for which drop(item) holds and hands it to
  // dispose(item) (which may free it), in one walk: a dropped item is not
  // read after dispose, and the kept items' links are written only where a
  // run of dropped items ends.  Neither may throw.
  template <class Drop, class Dispose>
  void removeitems(Drop&& drop, Dispose&& dispose) {
    static_assert(noexcept(drop(first_)) && noexcept(dispose(first_)));
    TLinkedListItem* kept = nullptr;  // the last item kept
    bool cut = false;                 // an item was dropped since kept
    int32_t dropped = 0;
    for (TLinkedListItem* p = first_; p;) {
      TLinkedListItem* const next = p->next;
      if (drop(p)) {
        dispose(p);
        ++dropped;
        cut = true;
      } else {
        if (cut) {
          p->previous = kept;
          if (kept)
            kept->next = p;
          else
            first_ = p;
          cut = false;
        }
        kept = p;
      }
      p = next;
    }
    if (cut) {
      if (kept)
        kept->next = nullptr;
      else
        first_ = nullptr;
      last_ = kept;
    }
    count_ -= dropped;
  }
  // Forgets the n items in front of item (every item for nil) without
  // reading them, so they may be freed already; item becomes the first.
  // n must be the number of items in front of item.
  void removefront(TLinkedListItem* item, int32_t n) {
    first_ = item;
    if (item)
      item->previous = nullptr;
    else
      last_ = nullptr;
    count_ -= n;
  }
  // Frees every item.
  void clear();
  // Unlink and return the first / last item (nil when empty).
  TLinkedListItem* getfirst();
  TLinkedListItem* getlast();

  // Splices move all items of other into this list and leave other empty.
  virtual void insertlist(TLinkedList& other);
  virtual void insertlistbefore(TLinkedListItem* loc, TLinkedList& other);
  // A nil loc puts other's items at the head.
  virtual void insertlistafter(TLinkedListItem* loc, TLinkedList& other);
  virtual void concatlist(TLinkedList& other);
  // Copies of other's items (getcopy) at the head / at the tail, in other's
  // order; other is unchanged.
  virtual void insertlistcopy(const TLinkedList& other);
  virtual void concatlistcopy(const TLinkedList& other);
  // Forgets all items without freeing them.
  virtual void removeall();

  // When set, the destructor leaves the items alone.
  bool keepitems = false;

 protected:
  int32_t count_ = 0;
  TLinkedListItem* first_ = nullptr;
  TLinkedListItem* last_ = nullptr;
};

// ---------------------------------------------------------------------------
// Linked list of strings.

class TCmdStrListItem : public TLinkedListItem {
 public:
  explicit TCmdStrListItem(std::string s) : str(std::move(s)) {}
  TCmdStrListItem* getcopy() const override { return new TCmdStrListItem(*this); }

  std::string str;

 protected:
  TCmdStrListItem(const TCmdStrListItem&) = default;
};

class TCmdStrList : public TLinkedList {
 public:
  // allowdoubles false is create_no_double: a string already present
  // (exact comparison) is refused by insert and concat.
  explicit TCmdStrList(bool allowdoubles = true) : doubles_(allowdoubles) {}

  bool allowdoubles() const { return doubles_; }
  void setallowdoubles(bool allow) { doubles_ = allow; }

  using TLinkedList::concat;
  using TLinkedList::insert;
  using TLinkedList::remove;
  // Empty strings are ignored.
  void insert(const std::string& s);
  void concat(const std::string& s);
  // Unlinks and frees the first item holding exactly s.
  void remove(std::string_view s);
  // Unlink and free the first / last item and return its string (empty when
  // the list is empty).
  std::string getfirst();
  std::string getlast();
  // First item holding s exactly / regardless of ASCII case; nil for an
  // empty s.
  TCmdStrListItem* findcase(std::string_view s) const;
  TCmdStrListItem* find(std::string_view s) const;

 protected:
  bool doubles_;
};

// ---------------------------------------------------------------------------
// Typed iteration for range-for loops over the lists above:
//
//   for (tmodule* m : items<tmodule>(*loaded_units)) ...
//   for (tmodule* m : removable_items<tmodule>(*loaded_units)) ...
//   for (const std::string& dir : strings(searchpath)) ...
//   for (tsym* sym : items<tsym>(symbols)) ...
//
// T names the class the caller knows the items to be; the cast is not
// checked.  Over a const list the items come as const T* (strings as const
// std::string&).
//
// items<T>(linked list): first to last.  It reads the current item's `next`
//   only when it moves on, so the body may insert items after the current
//   one (they are visited) but must not unlink or free it.
// removable_items<T>(linked list): reads `next` before it yields an item, so
//   the body may unlink and free the current item.  Items inserted right
//   after the current one are not visited, and no other item may be unlinked.
// strings(string list): the strings of the items, first to last; the rules
//   of items<T> apply.
// items<T>(TJXList, TJXObjectList, TJXHashList or TJXHashObjectList): the
//   items of index 0 to count-1, nil items included.  The count is read at
//   every step, so items added during the loop are visited; the body must
//   not delete items.

template <class T, bool ReadAhead>
class linked_iterator {
 public:
  using link_type = std::conditional_t<std::is_const_v<T>, const TLinkedListItem, TLinkedListItem>;
  using iterator_concept = std::forward_iterator_tag;
  using iterator_category = std::forward_iterator_tag;
  using value_type = T*;
  using difference_type = std::ptrdiff_t;
  using reference = T*;

  linked_iterator() = default;
  explicit linked_iterator(link_type* item) : cur_(item) {
    if constexpr (ReadAhead) next_ = item ? item->next : nullptr;
  }

  T* operator*() const { return static_cast<T*>(cur_); }
  linked_iterator& operator++() {
    if constexpr (ReadAhead) {
      cur_ = next_;
      next_ = cur_ ? cur_->next : nullptr;
    } else {
      cur_ = cur_->next;
    }
    return *this;
  }
  linked_iterator operator++(int) {
    linked_iterator old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const linked_iterator& a, const linked_iterator& b) { return a.cur_ == b.cur_; }

 private:
  link_type* cur_ = nullptr;
  link_type* next_ = nullptr;  // only used with ReadAhead
};

template <class T, bool ReadAhead>
class linked_range {
 public:
  using iterator = linked_iterator<T, ReadAhead>;
  using list_type = std::conditional_t<std::is_const_v<T>, const TLinkedList, TLinkedList>;
  explicit linked_range(list_type& list) : list_(&list) {}
  iterator begin() const { return iterator(list_->first()); }
  iterator end() const { return iterator(); }

 private:
  list_type* list_;
};

// The strings of a TCmdStrList; Str is std::string or const std::string.
template <class Str>
class string_iterator {
 public:
  using item_type = std::conditional_t<std::is_const_v<Str>, const TCmdStrListItem, TCmdStrListItem>;
  using item_iterator = linked_iterator<item_type, false>;
  using iterator_concept = std::forward_iterator_tag;
  using iterator_category = std::forward_iterator_tag;
  using value_type = std::string;
  using difference_type = std::ptrdiff_t;
  using reference = Str&;

  string_iterator() = default;
  explicit string_iterator(item_iterator it) : it_(it) {}

  Str& operator*() const { return (*it_)->str; }
  string_iterator& operator++() {
    ++it_;
    return *this;
  }
  string_iterator operator++(int) {
    string_iterator old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const string_iterator& a, const string_iterator& b) { return a.it_ == b.it_; }

 private:
  item_iterator it_;
};

template <class Str>
class string_range {
 public:
  using iterator = string_iterator<Str>;
  using list_type = std::conditional_t<std::is_const_v<Str>, const TCmdStrList, TCmdStrList>;
  explicit string_range(list_type& list) : list_(&list) {}
  iterator begin() const { return iterator(typename iterator::item_iterator(list_->first())); }
  iterator end() const { return iterator(); }

 private:
  list_type* list_;
};

// The end of an indexed walk: reached when the index is at the list's count.
struct indexed_end {};

template <class T, class List>
class indexed_iterator {
 public:
  using iterator_concept = std::forward_iterator_tag;
  using iterator_category = std::forward_iterator_tag;
  using value_type = T*;
  using difference_type = std::ptrdiff_t;
  using reference = T*;

  indexed_iterator() = default;
  explicit indexed_iterator(List& list) : list_(&list) {}

  T* operator*() const { return static_cast<T*>(list_->get(index_)); }
  indexed_iterator& operator++() {
    ++index_;
    return *this;
  }
  indexed_iterator operator++(int) {
    indexed_iterator old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const indexed_iterator& a, const indexed_iterator& b) {
    return a.list_ == b.list_ && a.index_ == b.index_;
  }
  friend bool operator==(const indexed_iterator& a, indexed_end) { return a.index_ >= a.list_->count(); }

 private:
  List* list_ = nullptr;
  int32_t index_ = 0;
};

template <class T, class List>
class indexed_range {
 public:
  explicit indexed_range(List& list) : list_(&list) {}
  indexed_iterator<T, List> begin() const { return indexed_iterator<T, List>(*list_); }
  indexed_end end() const { return {}; }

 private:
  List* list_;
};

template <class L>
concept linked_list_type = std::derived_from<std::remove_const_t<L>, TLinkedList>;

template <class L, class... Lists>
concept list_type_of = (std::same_as<std::remove_const_t<L>, Lists> || ...);

template <class L>
concept indexed_list_type = list_type_of<L, TJXList, TJXObjectList, TJXHashList, TJXHashObjectList>;

// T, made const when the list is.
template <class T, class L>
using item_of = std::conditional_t<std::is_const_v<L>, const T, T>;

template <class T, linked_list_type L>
linked_range<item_of<T, L>, false> items(L& list) {
  static_assert(std::derived_from<std::remove_const_t<T>, TLinkedListItem>);
  return linked_range<item_of<T, L>, false>(list);
}

template <class T>
linked_range<T, true> removable_items(TLinkedList& list) {
  static_assert(std::derived_from<std::remove_const_t<T>, TLinkedListItem>);
  return linked_range<T, true>(list);
}

template <class T, indexed_list_type L>
indexed_range<item_of<T, L>, L> items(L& list) {
  return indexed_range<item_of<T, L>, L>(list);
}

inline string_range<std::string> strings(TCmdStrList& list) { return string_range<std::string>(list); }
inline string_range<const std::string> strings(const TCmdStrList& list) {
  return string_range<const std::string>(list);
}

}  // namespace zrk

// The ranges only point at their list, so iterators outlive them (and the
// results of std::ranges algorithms on a temporary range stay usable).
template <class T, bool ReadAhead>
inline constexpr bool std::ranges::enable_borrowed_range<zrk::linked_range<T, ReadAhead>> = true;
template <class Str>
inline constexpr bool std::ranges::enable_borrowed_range<zrk::string_range<Str>> = true;
template <class T, class List>
inline constexpr bool std::ranges::enable_borrowed_range<zrk::indexed_range<T, List>> = true;

namespace zrk {

// ---------------------------------------------------------------------------
// Growable byte buffer made of chained, zero-filled blocks.

struct tdynamicblock {
  uint32_t pos;   // offset of the first byte within the buffer
  uint32_t size;  // capacity in bytes
  uint32_t used;  // bytes written or covered
  tdynamicblock* next;
  std::unique_ptr<uint8_t[]> data;
};

class tdynamicarray : public TObject {
 public:
  explicit tdynamicarray(uint32_t maxblocksize);
  ~tdynamicarray() override;
  tdynamicarray(const tdynamicarray&) = delete;
  tdynamicarray& operator=(const tdynamicarray&) = delete;

  uint32_t size() const;
  uint32_t pos() const { return posn_; }
  uint32_t maxblocksize() const { return maxblocksize_; }
  const tdynamicblock* firstblock() const { return firstblock_; }
  const tdynamicblock* lastblock() const { return lastblock_; }

  void reset();
  void write(const void* data, uint32_t len);
  uint32_t read(void* data, uint32_t len);
  // The next len bytes where they lie, when the block of the position holds
  // them (the position moves past them, as by read); else nullptr, and the
  // position stays.
  const uint8_t* readinplace(uint32_t len) {
    const tdynamicblock* b = posnblock_;
    const uint32_t off = posn_ - b->pos;
    if (uint64_t{off} + len >= b->used) return nullptr;
    posn_ += len;
    return &b->data[off];
  }
  // A position past the end extends the buffer with zero bytes.
  void seek(uint32_t pos);
  // Writes zero bytes up to the next multiple of n.
  void align(uint32_t n);
  void writestream(TCStream& stream) const;
  bool equal(const tdynamicarray* other) const;

 private:
  tdynamicblock* grow();
  void freeblocks();

  uint32_t posn_ = 0;
  tdynamicblock* posnblock_ = nullptr;
  uint32_t currblocksize_ = 0;
  uint32_t maxblocksize_;
  tdynamicblock* firstblock_ = nullptr;
  tdynamicblock* lastblock_ = nullptr;
};

// ---------------------------------------------------------------------------
// Hash sets keyed by byte strings, mapping each key to an object.

struct THashSetItem {
  THashSetItem* next = nullptr;
  const void* key = nullptr;
  int32_t keylength = 0;
  uint32_t hashvalue = 0;
  TObject* data = nullptr;
};

struct TTagHashSetItem : THashSetItem {
  uint32_t tag = 0;
};

class THashSet : public TObject {
 public:
  // Buckets: 64, doubled while below initsize.  With ownkeys the set keeps
  // its own copy of every key, else the caller's key must outlive the set.
  THashSet(uint32_t initsize, bool ownkeys, bool ownobjects);
  ~THashSet() override;
  THashSet(const THashSet&) = delete;
  THashSet& operator=(const THashSet&) = delete;

  uint32_t count() const { return count_; }
  uint32_t bucketcount() const { return bucketcount_; }

  void clear();
  virtual THashSetItem* find(const void* key, int32_t keylen);
  virtual THashSetItem* findoradd(const void* key, int32_t keylen, bool& found);
  virtual THashSetItem* findoradd(const void* key, int32_t keylen);
  // The item's data, or nil when absent.
  virtual TObject* get(const void* key, int32_t keylen);

 protected:
  // Allocation and release of one item of the set's item class.
  virtual THashSetItem* newitem();
  virtual void freeitem(THashSetItem* item);
  THashSetItem* lookup(const void* key, int32_t keylen, bool& found, bool canadd);
  void resize(uint32_t newsize);
  // Copies the key into the set's storage when it owns keys.
  const void* storekey(const void* key, int32_t keylen) const;
  // Links a new item at the end of its chain.
  void appenditem(THashSetItem* item);

  uint32_t count_ = 0;
  bool ownsobjects_;
  bool ownskeys_;
  std::unique_ptr<THashSetItem*[]> buckets_;
  uint32_t bucketcount_ = 0;
};

// Hash set whose keys also carry a 32-bit tag (the seed of their hash).
class TTagHashSet : public THashSet {
 public:
  using THashSet::THashSet;
  ~TTagHashSet() override;
  using THashSet::find;
  using THashSet::findoradd;
  using THashSet::get;

  TTagHashSetItem* find(const void* key, int32_t keylen, uint32_t tag);
  TTagHashSetItem* findoradd(const void* key, int32_t keylen, uint32_t tag, bool& found);
  TTagHashSetItem* findoradd(const void* key, int32_t keylen, uint32_t tag);
  TObject* get(const void* key, int32_t keylen, uint32_t tag);

 protected:
  THashSetItem* newitem() override;
  void freeitem(THashSetItem* item) override;

 private:
  TTagHashSetItem* lookup(const void* key, int32_t keylen, uint32_t tag, bool& found,
                          bool canadd);
};

// ---------------------------------------------------------------------------
// Growable set of bit numbers; bit n is bit n mod 8 of byte n div 8.

class tbitset : public TObject {
 public:
  explicit tbitset(int32_t nbits) : data_(nbits > 0 ? (static_cast<size_t>(nbits) + 7) / 8 : 0) {}
  static tbitset create_bytesize(int32_t bytesize);

  int32_t datasize() const { return static_cast<int32_t>(data_.size()); }
  const uint8_t* data() const { return data_.data(); }

  void clear();
  void include(int32_t bit);
  bool isset(int32_t bit) const;
  void addset(const tbitset& other);
  void grow(int32_t nbytes);

 private:
  std::vector<uint8_t> data_;
};

// ---------------------------------------------------------------------------

template <class Compare>
void TJXList::quicksort(int32_t l, int32_t r, Compare& compare) {
  void** a = items_.get();
  int32_t i, j;
  do {
    i = l;
    j = r;
    int32_t p = (l + r) / 2;
    do {
      void* pivot = a[p];
      while (compare(pivot, a[i]) > 0) ++i;
      while (compare(pivot, a[j]) < 0) --j;
      if (i <= j) {
        void* t = a[i];
        a[i] = a[j];
        a[j] = t;
        if (p == i)
          p = j;
        else if (p == j)
          p = i;
        ++i;
        --j;
      }
    } while (i <= j);
    if (l < j) quicksort(l, j, compare);
    l = i;
  } while (i < r);
}

template <class Compare>
void TJXList::sortwith(Compare compare) {
  if (items_ && count_ > 1) quicksort(0, count_ - 1, compare);
}

template <class C>
void TJXList::foreachcall(C* obj, void (C::*proc)(void* data, void* arg), void* arg) {
  for (int32_t i = 0; i < count_; ++i)
    if (void* p = items_[i]) (obj->*proc)(p, arg);
}

template <class C>
void TJXObjectList::foreachcall(C* obj, void (C::*proc)(TObject* data, void* arg), void* arg) {
  for (int32_t i = 0; i < list_.count(); ++i)
    if (TObject* p = get(i)) (obj->*proc)(p, arg);
}

template <class C>
void TJXHashList::foreachcall(C* obj, void (C::*proc)(void* data, void* arg), void* arg) {
  for (int32_t i = 0; i < count_; ++i)
    if (void* p = items_[i].data) (obj->*proc)(p, arg);
}

}  // namespace zrk
