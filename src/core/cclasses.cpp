/*
 * Implements growable containers for pointers, named items, linked items, bytes and bits. The two
 * object lists wrap a plain list or a hash list and add ownership: they free an object first, then
 * let the inner list drop or overwrite the slot. A hash list keeps its items in one array, links
 * its chains by array index and finds names by offset in a shared buffer, so whatever shifts
 * indices has to end in rehash. The byte buffer pairs a position with the block that holds it, and
 * the two must move together. Bad indices and capacities end in listerror, which throws.
 */
#include "core/cclasses.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "core/cstreams.h"

namespace zrk {

namespace {

// Reallocates p to exactly n elements (none for n = 0), keeping the first
// min(keep, n) of them.
template <class T>
void reallocate(std::unique_ptr<T[]>& p, int64_t keep, int64_t n) {
  // Releasing to null matters to the callers: clear and sortwith test the pointer to learn whether
  // there is any storage.
  if (n <= 0) {
    p.reset();
    return;
  }
  // The new elements are uninitialised, so slots past the kept ones must be written before a count
  // covers them. The new block is obtained before p is touched, so a failed allocation leaves the
  // old contents in place.
  auto q = std::make_unique_for_overwrite<T[]>(static_cast<size_t>(n));
  if (p && keep > 0) std::copy_n(p.get(), std::min(keep, n), q.get());
  p = std::move(q);
}

}  // namespace

void listerror(const char* msg, int64_t value) {
  std::string text(msg);
  // Only the first "%d" is replaced; a message without one is thrown as it stands.
  if (auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(value));
  throw EListError(text);
}

// ---------------------------------------------------------------------------
// TJXList

TJXList::~TJXList() { clear(); }

void TJXList::put(int32_t index, void* item) {
  if (index < 0 || index >= count_) listerror(SListIndexError, index);
  items_[index] = item;
}

// A null item takes a slot like any other. The returned index stays right until an insert, delete,
// move, pack or sort shifts the items.
int32_t TJXList::add(void* item) {
  if (count_ == capacity_) expand();
  items_[count_] = item;
  return count_++;
}

void TJXList::insert(int32_t index, void* item) {
  // An index equal to the count is accepted here and appends, unlike in put or Delete.
  if (index < 0 || index > count_) listerror(SListIndexError, index);
  if (count_ == capacity_) expand();
  if (index < count_)
    std::memmove(&items_[index + 1], &items_[index], (count_ - index) * sizeof(void*));
  items_[index] = item;
  ++count_;
}

void TJXList::shrinkafterdelete() {
  // Halves at most once per deletion: with capacity 400, dropping to 99 items gives capacity 200.
  // The list is then still about half empty, so a following add does not have to grow it again.
  // Capacities of 256 or less are left alone.
  if (capacity_ > 256 && count_ < capacity_ / 4) {
    capacity_ /= 2;
    reallocate(items_, count_, capacity_);
  }
}

void TJXList::Delete(int32_t index) {
  if (index < 0 || index >= count_) listerror(SListIndexError, index);
  --count_;
  if (index < count_)
    std::memmove(&items_[index], &items_[index + 1], (count_ - index) * sizeof(void*));
  shrinkafterdelete();
}

void* TJXList::extract(void* item) {
  // Finds the first slot holding the pointer. A null result means it was not there, but extracting
  // a null item also returns null.
  int32_t i = indexof(item);
  if (i < 0) return nullptr;
  Delete(i);
  return item;
}

void TJXList::exchange(int32_t index1, int32_t index2) {
  if (index1 < 0 || index1 >= count_) listerror(SListIndexError, index1);
  if (index2 < 0 || index2 >= count_) listerror(SListIndexError, index2);
  std::swap(items_[index1], items_[index2]);
}

int32_t TJXList::indexof(const void* item) const {
  for (int32_t i = 0; i < count_; ++i)
    if (items_[i] == item) return i;
  return -1;
}

void TJXList::move(int32_t curindex, int32_t newindex) {
  if (curindex < 0 || curindex >= count_) listerror(SListIndexError, curindex);
  if (newindex < 0 || newindex >= count_) listerror(SListIndexError, newindex);
  // The item is saved first because the shift overwrites its slot. newindex is the final position:
  // moving 0 to 2 in A B C D shifts B and C down and gives B C A D.
  void* item = items_[curindex];
  if (curindex < newindex)
    std::memmove(&items_[curindex], &items_[curindex + 1], (newindex - curindex) * sizeof(void*));
  else if (curindex > newindex)
    std::memmove(&items_[newindex + 1], &items_[newindex], (curindex - newindex) * sizeof(void*));
  items_[newindex] = item;
}

void TJXList::pack() {
  // Closes the gaps in place and keeps the order of the remaining items. The capacity does not
  // change, but indices after a gap do.
  int32_t n = 0;
  for (int32_t i = 0; i < count_; ++i)
    if (items_[i]) items_[n++] = items_[i];
  count_ = n;
}

void TJXList::sort(TListSortCompare compare) { sortwith(compare); }

void TJXList::foreachcall(TListCallback proc, void* arg) {
  for (int32_t i = 0; i < count_; ++i)
    if (void* p = items_[i]) proc(p, arg);
}

void TJXList::setcount(int32_t newcount) {
  if (newcount < 0 || newcount > MaxListSize) listerror(SListCountError, newcount);
  if (newcount > capacity_) setcapacity(newcount);
  // Slots beyond the old count hold leftovers or uninitialised memory, so they are cleared before
  // the count covers them. Lowering the count just forgets the tail and keeps the capacity.
  for (int32_t i = count_; i < newcount; ++i) items_[i] = nullptr;
  count_ = newcount;
}

void TJXList::setcapacity(int32_t newcapacity) {
  // Refusing a capacity below the count means this call cannot drop items; lower the count first.
  // expand comes through here too, so growth beyond MaxListSize raises the same error.
  if (newcapacity < count_ || newcapacity > MaxListSize) listerror(SListCapacityError, newcapacity);
  if (newcapacity == capacity_) return;
  reallocate(items_, count_, newcapacity);
  capacity_ = newcapacity;
}

void TJXList::expand() {
  if (count_ < capacity_) return;
  // The step grows with the list, which keeps repeated adds cheap. From empty the capacities run
  // 16, 40, 76, 130, 178: for instance 76 + 76 / 2 + 16 = 130, then 130 + 130 / 4 + 16 = 178.
  int32_t inc;
  if (capacity_ < 8)
    inc = 16;
  else if (capacity_ <= 32)
    inc = 24;
  else if (capacity_ <= 127)
    inc = capacity_ / 2 + 16;
  else
    inc = capacity_ / 4 + 16;
  setcapacity(capacity_ + inc);
}

void TJXList::clear() {
  if (items_) {
    count_ = 0;
    capacity_ = 0;
    items_.reset();
  }
}

// ---------------------------------------------------------------------------
// TJXObjectList

TJXObjectList::~TJXObjectList() { clear(); }

void TJXObjectList::setitem(int32_t index, TObject* obj) {
  if (freeobjects_) {
    // get also checks the index, so a bad one throws before anything is freed.
    TObject* old = get(index);
    // Storing the object that is already there must not free it.
    if (old != obj) delete old;
  }
  list_.put(index, obj);
}

void TJXObjectList::Delete(int32_t index) {
  // The object is freed while its slot still exists, as its pointer is read from there. The
  // destructor it runs must not change this list, or index would no longer name the same slot.
  if (freeobjects_) delete get(index);
  list_.Delete(index);
}

int32_t TJXObjectList::remove(TObject* obj) {
  // Looks for the pointer value, so obj may be one that is not in the list; it is then not freed
  // and -1 is returned. Only the first slot is dropped, so an owning list must hold an object
  // once.
  int32_t i = list_.indexof(obj);
  if (i >= 0) {
    if (freeobjects_) delete obj;
    list_.Delete(i);
  }
  return i;
}

void TJXObjectList::sort(TObjectListSortCompare compare) {
  // The slots hold void pointers made from TObject pointers, so they are cast back to exactly that
  // type before the comparison sees them.
  list_.sortwith([compare](void* a, void* b) {
    return compare(static_cast<TObject*>(a), static_cast<TObject*>(b));
  });
}

void TJXObjectList::foreachcall(TObjectListCallback proc, void* arg) {
  for (int32_t i = 0; i < list_.count(); ++i)
    if (TObject* p = get(i)) proc(p, arg);
}

void TJXObjectList::setcount(int32_t newcount) {
  if (newcount != list_.count()) list_.setcount(newcount);
}

void TJXObjectList::clear() {
  if (freeobjects_)
    for (int32_t i = 0; i < list_.count(); ++i) delete get(i);
  list_.clear();
}

void TJXObjectList::assign(const TJXObjectList& other) {
  if (&other == this) return;
  // Under ownership this frees the current objects first. The pointers taken over afterwards are
  // shared, so at most one of the two lists may own them.
  clear();
  concatlistcopy(other);
}

void TJXObjectList::concatlistcopy(const TJXObjectList& other) {
  // The count is read once, so appending a list to itself stops after the original items.
  int32_t n = other.count();
  for (int32_t i = 0; i < n; ++i) list_.add(other.get(i));
}

// ---------------------------------------------------------------------------
// TJXHashList

TJXHashList::TJXHashList() = default;

TJXHashList::~TJXHashList() { clear(); }

void TJXHashList::setcapacity(int32_t newcapacity) {
  // Rounds the request up to 3 * 2^k: for 100 items, (100 + 2) / 3 = 34 buckets are needed, 64 is
  // the next power of two, and the capacity becomes 192. The arithmetic is 64-bit so that the
  // rounding cannot overflow before the limit check.
  int64_t n = newcapacity;
  if (n > 0) {
    // Three times a power of two: three items per bucket on average.
    int64_t p = 1;
    while (p < (n + 2) / 3) p <<= 1;
    n = 3 * p;
  }
  if (n < count_ || n > MaxListSize) listerror(SListCapacityError, n);
  if (n == capacity_) return;
  reallocate(items_, count_, n);
  capacity_ = static_cast<int32_t>(n);
  // The bucket table follows the capacity upwards only; a smaller capacity leaves it as it is. Its
  // size also stays valid, since n / 3 is a power of two.
  if (n > 3 * static_cast<int64_t>(hashcapacity_)) sethashcapacity(static_cast<int32_t>(n / 3));
}

void TJXHashList::sethashcapacity(int32_t newsize) {
  if (newsize < 1) listerror(SListCapacityError, newsize);
  if (newsize == hashcapacity_) return;
  // The mask newsize - 1 selects a bucket only for powers of two: 8 gives mask 7, while 6 would
  // give 5 and leave some buckets unreachable.
  if ((newsize & (newsize - 1)) != 0) listerror(SHashCapacityError, newsize);
  if (newsize <= inline_buckets) {
    heaptable_.reset();
    hashtable_ = inlinetable_;
  } else {
    // rehash fills every bucket
    heaptable_ = std::make_unique_for_overwrite<int32_t[]>(static_cast<size_t>(newsize));
    hashtable_ = heaptable_.get();
  }
  hashcapacity_ = newsize;
  hashmask_ = static_cast<uint32_t>(newsize - 1);
  // Each item's bucket depends on the mask, so every chain is rebuilt. This also fills the table,
  // which holds no valid heads until then.
  rehash();
}

void TJXHashList::setstrcapacity(int32_t newcapacity) {
  if (newcapacity < strcount_) listerror(SListCapacityError, newcapacity);
  if (newcapacity == strcapacity_) return;
  reallocate(strs_, strcount_, newcapacity);
  strcapacity_ = newcapacity;
}

// The rounding in setcapacity turns this small step into doubling: 0 asks for 16 and gets 24, 24
// asks for 40 and gets 48, 48 asks for 64 and gets 96.
void TJXHashList::expand() { setcapacity(capacity_ + 16); }

void TJXHashList::addtohashtable(int32_t index) {
  THashItem& it = items_[index];
  // Items without data stay out of the chains, so a name lookup does not even pass over them. They
  // keep their index and name.
  if (!it.data) {
    it.nextindex = -1;
    return;
  }
  // Linking at the head makes the item added last the first one found among equal names.
  int32_t& head = hashtable_[it.hashvalue & hashmask_];
  it.nextindex = head;
  head = index;
}

void TJXHashList::rehash() {
  std::fill_n(hashtable_, hashcapacity_, -1);
  // Ascending order puts higher indices nearer the head, so duplicates are again found newest
  // first, just as after the original adds.
  for (int32_t i = 0; i < count_; ++i) addtohashtable(i);
}

void TJXHashList::strexpand(int32_t minincrement) {
  if (strcount_ + minincrement < strcapacity_) return;
  int32_t inc = 64;
  // Adds 64 bytes plus the bytes asked for, and a quarter of the capacity once that exceeds 255.
  // The first name "abc" needs 4 bytes with its length byte and gives a buffer of 68.
  if (strcapacity_ > 255) inc += strcapacity_ / 4;
  setstrcapacity(strcapacity_ + inc + minincrement);
}

int32_t TJXHashList::addstr(std::string_view name) {
  // A name taken from this buffer would move with it when it grows.
  std::less<const char*> before;
  // std::less orders pointers into unrelated arrays, which a plain < does not guarantee. The copy
  // lies outside the buffer, so the nested call takes the normal path.
  if (strs_ && !before(name.data(), strs_.get()) && before(name.data(), strs_.get() + strcapacity_)) {
    const std::string copy(name);
    return addstr(copy);
  }
  int32_t n = static_cast<int32_t>(name.size()) + 1;
  if (strcount_ + n >= strcapacity_) strexpand(n);
  int32_t ofs = strcount_;
  // One byte holds the length, so callers must have cut the name to 255 characters already.
  // Readers convert it back through uint8_t, as char may be signed.
  strs_[ofs] = static_cast<char>(name.size());
  if (!name.empty()) std::memcpy(&strs_[ofs + 1], name.data(), name.size());
  strcount_ += n;
  return ofs;
}

int32_t TJXHashList::internalfind(uint32_t hash, std::string_view name, int32_t& previndex) const {
  previndex = -1;
  for (int32_t i = hashtable_[hash & hashmask_]; i != -1; i = items_[i].nextindex) {
    // previndex ends up as the predecessor of the match, or -1 when the match is the chain head.
    // Unlinking needs it because chains run one way.
    if (matches(items_[i], hash, name)) return i;
    previndex = i;
  }
  return -1;
}

int32_t TJXHashList::add(std::string_view name, void* data) {
  name = shortname(name);
  return add(name, JXHash(name), data);
}

// Equal names are not refused; the new item hides the older one from lookups until it is deleted,
// renamed or loses its data.
int32_t TJXHashList::add(std::string_view name, uint32_t hash, void* data) {
  name = shortname(name);
  if (count_ >= capacity_) expand();
  int32_t ofs = addstr(name);
  THashItem& it = items_[count_];
  it.hashvalue = hash;
  it.strindex = ofs;
  it.nextindex = -1;
  it.data = data;
  addtohashtable(count_);
  return count_++;
}

void TJXHashList::put(int32_t index, void* data) {
  if (index < 0 || index >= count_) listerror(SListIndexError, index);
  // The chains are untouched. Data set to null makes lookups skip the item, while an item added
  // with null data stays unfindable by name until a rehash links it.
  items_[index].data = data;
}

std::string TJXHashList::nameofindex(int32_t index) const {
  if (index < 0 || index >= count_) listerror(SListIndexError, index);
  return std::string(nameat(items_[index].strindex));
}

int32_t TJXHashList::indexof(const void* data) const {
  for (int32_t i = 0; i < count_; ++i)
    if (items_[i].data == data) return i;
  return -1;
}

void TJXHashList::renameitem(int32_t index, int32_t previndex, std::string_view newname) {
  THashItem& it = items_[index];
  // Unlinking comes before the hash changes, because the old hash tells which bucket has the item
  // as its head.
  if (previndex == -1)
    hashtable_[it.hashvalue & hashmask_] = it.nextindex;
  else
    items_[previndex].nextindex = it.nextindex;
  newname = shortname(newname);
  int32_t ofs = addstr(newname);
  it.hashvalue = JXHash(newname);
  it.strindex = ofs;
  // The item goes to the head of its new chain, so it is found before others of that name even if
  // its index is lower. A later rehash restores index order.
  addtohashtable(index);
}

int32_t TJXHashList::rename(std::string_view oldname, std::string_view newname) {
  oldname = shortname(oldname);
  int32_t prev;
  int32_t i = internalfind(JXHash(oldname), oldname, prev);
  if (i == -1) return -1;
  renameitem(i, prev, newname);
  return i;
}

void TJXHashList::Delete(int32_t index) {
  if (index < 0 || index >= count_) listerror(SListIndexError, index);
  --count_;
  if (index < count_)
    std::memmove(&items_[index], &items_[index + 1], (count_ - index) * sizeof(THashItem));
  // Items behind the deleted one moved down by one, so every stored chain index may be wrong and
  // all chains are rebuilt. Deletion therefore costs time proportional to the whole list. The name
  // bytes stay in the buffer, so name offsets of other items remain valid.
  rehash();
  if (capacity_ > 256 && count_ < capacity_ / 4) {
    capacity_ /= 2;
    reallocate(items_, count_, capacity_);
  }
}

void TJXHashList::dropnil() {
  int32_t n = 0;
  for (int32_t i = 0; i < count_; ++i)
    if (items_[i].data) items_[n++] = items_[i];
  count_ = n;
  rehash();
}

void TJXHashList::pack() {
  dropnil();
  // The capacity is still rounded to 3 * 2^k, so some spare slots can remain. Trimming the name
  // buffer cuts only the unused tail: bytes of deleted and renamed names are still inside it.
  setcapacity(count_);
  setstrcapacity(strcount_);
}

void TJXHashList::clear() {
  if (items_) {
    count_ = 0;
    setcapacity(0);
  }
  sethashcapacity(1);
  // sethashcapacity returns early when there is just one bucket already, without a rehash. The
  // head has to be reset here, or it could still point at a dropped item.
  hashtable_[0] = -1;
  if (strs_) {
    strcount_ = 0;
    setstrcapacity(0);
  }
}

void TJXHashList::foreachcall(TListCallback proc, void* arg) {
  for (int32_t i = 0; i < count_; ++i)
    if (void* p = items_[i].data) proc(p, arg);
}

// ---------------------------------------------------------------------------
// TJXHashObjectList and TJXHashObject

TJXHashObjectList::~TJXHashObjectList() { clear(); }

void TJXHashObjectList::clear() {
  if (freeobjects_)
    for (int32_t i = 0; i < list_.count(); ++i) delete get(i);
  list_.clear();
  vacant_ = 0;
}

void TJXHashObjectList::setitem(int32_t index, TObject* obj) {
  if (freeobjects_) {
    TObject* old = get(index);
    if (old != obj) delete old;
  }
  list_.put(index, obj);
}

void TJXHashObjectList::Delete(int32_t index) {
  if (freeobjects_) delete get(index);
  list_.Delete(index);
}

bool TJXHashObjectList::vacate(std::string_view name, TObject* obj) {
  const int32_t i = list_.findindexof(name);
  // A lookup finds the newest item of that name, so an older object hidden behind it is left alone
  // and false is returned.
  if (i < 0 || get(i) != obj) return false;
  setitem(i, nullptr);
  // With 100 slots the gaps are closed at the 65th removal, with 200 at the 101st. Closing them
  // shifts indices, so an index kept across this call may name another item.
  if (++vacant_ > 64 && vacant_ * 2 > list_.count()) {
    // The storage is kept: a list that names are taken from is mostly
    // one that is filled again (the labels of each routine).
    list_.dropnil();
    vacant_ = 0;
  }
  return true;
}

int32_t TJXHashObjectList::remove(TObject* obj) {
  int32_t i = list_.indexof(obj);
  if (i >= 0) {
    if (freeobjects_) delete obj;
    list_.Delete(i);
  }
  return i;
}

TJXHashObject::TJXHashObject(TJXHashObjectList* list, std::string_view name) : owner_(list) {
  int32_t i = list->add(name, this);
  // The object remembers the name's offset and not its index, since deletions shift indices but
  // leave name offsets alone.
  strindex_ = list->list().items_[i].strindex;
}

// getname runs before the owner is replaced and returns a copy, so the name still comes from the
// old list.
void TJXHashObject::changeowner(TJXHashObjectList* newlist) { changeowner(newlist, getname()); }

void TJXHashObject::changeowner(TJXHashObjectList* newlist, std::string_view name) {
  owner_ = newlist;
  int32_t i = newlist->add(name, this);
  // The offset means something only in the buffer of owner_, so both fields have to change
  // together.
  strindex_ = newlist->list().items_[i].strindex;
}

void TJXHashObject::changeowner(TJXHashObjectList* newlist, std::string_view name, uint32_t hash) {
  owner_ = newlist;
  int32_t i = newlist->add(name, hash, this);
  strindex_ = newlist->list().items_[i].strindex;
}

void TJXHashObject::rename(std::string_view newname) {
  if (!owner_) return;
  TJXHashList& l = owner_->list();
  std::string oldname(l.nameat(strindex_));
  int32_t prev;
  int32_t i = l.internalfind(JXHash(oldname), oldname, prev);
  if (i == -1) return;
  if (l.items_[i].data != this) {
    // Another object of the same name was found first: rename this
    // object's own entry instead.
    i = l.indexof(this);
    if (i == -1) return;
    prev = -1;
    // Walks the object's own chain for its predecessor. The stored hash picks the bucket, because
    // it is the one the item was linked by.
    int32_t j = l.hashtable_[l.items_[i].hashvalue & l.hashmask_];
    while (j != -1 && j != i) {
      prev = j;
      j = l.items_[j].nextindex;
    }
    // An entry that is not in its chain cannot be unlinked, so it keeps its name.
    if (j == -1) return;
  }
  l.renameitem(i, prev, newname);
  strindex_ = l.items_[i].strindex;
}

std::string TJXHashObject::getname() const { return std::string(nameview()); }

uint32_t TJXHashObject::gethash() const {
  if (!owner_) return 0xFFFFFFFFu;
  return JXHash(nameview());
}

// ---------------------------------------------------------------------------
// TLinkedListItem and TLinkedList

TLinkedListItem* TLinkedListItem::getcopy() const { return new TLinkedListItem(*this); }

TLinkedList::~TLinkedList() {
  // Items left in the list belong to it and are freed here unless keepitems is set; they must then
  // have been allocated with new.
  if (!keepitems) clear();
}

void TLinkedList::insert(TLinkedListItem* item) {
  item->previous = nullptr;
  item->next = first_;
  if (first_)
    first_->previous = item;
  else
    last_ = item;
  first_ = item;
  ++count_;
}

void TLinkedList::insertafter(TLinkedListItem* item, TLinkedListItem* loc) {
  // loc must be an item of this list and not null. The new item's links are set first, as
  // loc->next is still needed to reach the follower.
  item->next = loc->next;
  item->previous = loc;
  if (loc->next)
    loc->next->previous = item;
  else
    last_ = item;
  loc->next = item;
  ++count_;
}

void TLinkedList::clear() {
  TLinkedListItem* p = first_;
  first_ = nullptr;
  last_ = nullptr;
  count_ = 0;
  while (p) {
    // The successor is read before the item is freed.
    TLinkedListItem* n = p->next;
    delete p;
    p = n;
  }
}

TLinkedListItem* TLinkedList::getfirst() {
  TLinkedListItem* p = first_;
  if (!p) return nullptr;
  // The returned item belongs to the caller. Its own next link is not cleared and may still point
  // into the list, unlike after remove.
  first_ = p->next;
  if (first_)
    first_->previous = nullptr;
  else
    last_ = nullptr;
  --count_;
  return p;
}

TLinkedListItem* TLinkedList::getlast() {
  TLinkedListItem* p = last_;
  if (!p) return nullptr;
  last_ = p->previous;
  if (last_)
    last_->next = nullptr;
  else
    first_ = nullptr;
  --count_;
  return p;
}

void TLinkedList::insertlist(TLinkedList& other) {
  if (&other == this || !other.first_) return;
  other.last_->next = first_;
  if (first_)
    first_->previous = other.last_;
  else
    last_ = other.last_;
  first_ = other.first_;
  count_ += other.count_;
  // Both lists would otherwise reach the same items and free them twice. The splice itself touches
  // only the end links, so its cost does not depend on the lengths.
  other.removeall();
}

void TLinkedList::insertlistbefore(TLinkedListItem* loc, TLinkedList& other) {
  if (!loc) {
    insertlist(other);
    return;
  }
  if (&other == this || !other.first_) return;
  other.last_->next = loc;
  other.first_->previous = loc->previous;
  if (loc->previous)
    loc->previous->next = other.first_;
  else
    first_ = other.first_;
  loc->previous = other.last_;
  count_ += other.count_;
  other.removeall();
}

void TLinkedList::insertlistafter(TLinkedListItem* loc, TLinkedList& other) {
  if (!loc) {
    insertlist(other);
    return;
  }
  if (&other == this || !other.first_) return;
  other.first_->previous = loc;
  other.last_->next = loc->next;
  if (loc->next)
    loc->next->previous = other.last_;
  else
    last_ = other.last_;
  loc->next = other.first_;
  count_ += other.count_;
  other.removeall();
}

void TLinkedList::concatlist(TLinkedList& other) {
  if (&other == this || !other.first_) return;
  other.first_->previous = last_;
  if (last_)
    last_->next = other.first_;
  else
    first_ = other.first_;
  last_ = other.last_;
  count_ += other.count_;
  other.removeall();
}

// Both copy walks visit exactly other's items as they were at the start, so
// copying a list into itself is well defined.
void TLinkedList::insertlistcopy(const TLinkedList& other) {
  // Walks backwards because each copy goes to the head: for 1 2, the copy of 2 goes in first and
  // that of 1 before it. When a list is copied into itself, the links soon lead to new copies, so
  // the count ends the walk.
  TLinkedListItem* p = other.last_;
  for (int32_t n = other.count_; n > 0 && p; --n) {
    TLinkedListItem* prev = p->previous;
    if (TLinkedListItem* c = p->getcopy()) insert(c);
    p = prev;
  }
}

void TLinkedList::concatlistcopy(const TLinkedList& other) {
  TLinkedListItem* p = other.first_;
  for (int32_t n = other.count_; n > 0 && p; --n) {
    TLinkedListItem* next = p->next;
    // The copy carries the original's links, which concat overwrites. A null from getcopy skips
    // that item.
    if (TLinkedListItem* c = p->getcopy()) concat(c);
    p = next;
  }
}

void TLinkedList::removeall() {
  first_ = nullptr;
  last_ = nullptr;
  count_ = 0;
}

// ---------------------------------------------------------------------------
// TCmdStrList

void TCmdStrList::insert(const std::string& s) {
  // The duplicate check scans the whole list, so building a list without doubles takes quadratic
  // time.
  if (s.empty() || (!doubles_ && findcase(s))) return;
  TLinkedList::insert(new TCmdStrListItem(s));
}

void TCmdStrList::concat(const std::string& s) {
  if (s.empty() || (!doubles_ && findcase(s))) return;
  TLinkedList::concat(new TCmdStrListItem(s));
}

void TCmdStrList::remove(std::string_view s) {
  if (TCmdStrListItem* p = findcase(s)) {
    TLinkedList::remove(p);
    delete p;
  }
}

std::string TCmdStrList::getfirst() {
  // The cast relies on every item being a TCmdStrListItem; the inherited insert and concat accept
  // other items, which must not be mixed in.
  auto* p = static_cast<TCmdStrListItem*>(TLinkedList::getfirst());
  if (!p) return {};
  std::string s = std::move(p->str);
  delete p;
  return s;
}

std::string TCmdStrList::getlast() {
  auto* p = static_cast<TCmdStrListItem*>(TLinkedList::getlast());
  if (!p) return {};
  std::string s = std::move(p->str);
  delete p;
  return s;
}

TCmdStrListItem* TCmdStrList::findcase(std::string_view s) const {
  if (s.empty()) return nullptr;
  for (auto* p = first_; p; p = p->next) {
    auto* item = static_cast<TCmdStrListItem*>(p);
    if (item->str == s) return item;
  }
  return nullptr;
}

TCmdStrListItem* TCmdStrList::find(std::string_view s) const {
  if (s.empty()) return nullptr;
  // Folds A to Z only and ignores the locale; other bytes, such as those of accented letters, must
  // match exactly.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (auto* p = first_; p; p = p->next) {
    auto* item = static_cast<TCmdStrListItem*>(p);
    const std::string& t = item->str;
    if (t.size() == s.size() &&
        std::equal(t.begin(), t.end(), s.begin(), [&](char a, char b) { return lower(a) == lower(b); }))
      return item;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// tdynamicarray

tdynamicarray::tdynamicarray(uint32_t maxblocksize) : maxblocksize_(std::max<uint32_t>(maxblocksize, 64)) {
  // One block exists from the start because write, read and seek use posnblock_ without a null
  // check.
  grow();
}

tdynamicarray::~tdynamicarray() { freeblocks(); }

void tdynamicarray::freeblocks() {
  tdynamicblock* b = firstblock_;
  while (b) {
    tdynamicblock* n = b->next;
    delete b;
    b = n;
  }
  firstblock_ = lastblock_ = posnblock_ = nullptr;
}

tdynamicblock* tdynamicarray::grow() {
  if (currblocksize_ < maxblocksize_) {
    // With a large maximum the sizes run 64, 128, 192, 256, 384, 544: from 384 the step is 64 +
    // 384 / 4 = 160.
    uint64_t s = currblocksize_ + 64u;
    if (currblocksize_ > 255) s += currblocksize_ / 4;
    currblocksize_ = static_cast<uint32_t>(std::min<uint64_t>(s, maxblocksize_));
  }
  // Yields a multiple of 16 that may lie below the nominal size: 64 stays 64, but a maximum of 100
  // gives blocks of 96.
  uint64_t cap = ((uint64_t{currblocksize_} + 24 + 15) & ~uint64_t{15}) - 32;
  auto* b = new tdynamicblock;
  b->pos = lastblock_ ? lastblock_->pos + lastblock_->size : 0;
  b->size = static_cast<uint32_t>(cap);
  b->used = 0;
  b->next = nullptr;
  // make_unique zeroes the bytes; seek relies on this when it covers a gap nobody has written.
  b->data = std::make_unique<uint8_t[]>(b->size);
  if (lastblock_) {
    lastblock_->next = b;
  } else {
    firstblock_ = b;
    posnblock_ = b;
  }
  lastblock_ = b;
  return b;
}

uint32_t tdynamicarray::size() const { return lastblock_ ? lastblock_->pos + lastblock_->used : 0; }

void tdynamicarray::reset() {
  freeblocks();
  posn_ = 0;
  // Restores the block that other methods expect. The size reached so far is not reset, so the new
  // first block is as large as the next one would have been.
  grow();
}

void tdynamicarray::write(const void* data, uint32_t len) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (len > 0) {
    tdynamicblock* b = posnblock_;
    uint32_t off = posn_ - b->pos;
    // The comparison is strict, so a write that exactly fills the block takes the path below and
    // leaves the position at the start of the next one. Filling a 64-byte block thus appends an
    // empty block.
    if (uint64_t{off} + len < b->size) {
      std::memcpy(&b->data[off], p, len);
      posn_ += len;
      b->used = std::max(b->used, posn_ - b->pos);
      return;
    }
    uint32_t n = b->size - off;
    if (n > 0) std::memcpy(&b->data[off], p, n);
    p += n;
    len -= n;
    posn_ += n;
    b->used = b->size;
    posnblock_ = b->next ? b->next : grow();
  }
}

uint32_t tdynamicarray::read(void* data, uint32_t len) {
  auto* p = static_cast<uint8_t*>(data);
  uint32_t done = 0;
  while (len > 0) {
    tdynamicblock* b = posnblock_;
    uint32_t off = posn_ - b->pos;
    if (uint64_t{off} + len < b->used) {
      std::memcpy(p, &b->data[off], len);
      posn_ += len;
      done += len;
      break;
    }
    // Takes what is left in this block; in the last one that may be less than requested, so the
    // caller must compare the returned count with len.
    uint32_t n = b->used > off ? b->used - off : 0;
    if (n > 0) std::memcpy(p, &b->data[off], n);
    p += n;
    len -= n;
    posn_ += n;
    done += n;
    if (!b->next) break;
    posnblock_ = b->next;
  }
  return done;
}

void tdynamicarray::seek(uint32_t pos) {
  tdynamicblock* b = posnblock_;
  if (pos < b->pos || uint64_t{pos} >= uint64_t{b->pos} + b->size) {
    // Blocks are linked forwards only, so going back restarts at the first one.
    if (pos < b->pos) b = firstblock_;
    while (b && uint64_t{pos} >= uint64_t{b->pos} + b->size) b = b->next;
    if (!b) {
      // Extend with zero-filled blocks; all but the last are full.
      do {
        lastblock_->used = lastblock_->size;
        grow();
      } while (uint64_t{lastblock_->pos} + lastblock_->size < pos);
      b = lastblock_;
    }
    posnblock_ = b;
  }
  posn_ = pos;
  // Merely seeking beyond the written bytes raises used and with it size(); seeking back does not
  // shorten the buffer.
  b->used = std::max(b->used, pos - b->pos);
}

// Zero-writes the fill at the position, moving on to following blocks
// (existing or new) as long as it does not fit; a fill that ends exactly at
// a block's end stays in that block.
void tdynamicarray::align(uint32_t n) {
  if (n <= 1) return;
  uint32_t fill = posn_ % n;
  if (fill == 0) return;
  // At position 10 with n = 8 the remainder is 2, so 6 zero bytes lead to 16. Below the end of the
  // buffer they overwrite existing bytes.
  fill = n - fill;
  for (;;) {
    tdynamicblock* b = posnblock_;
    uint32_t off = posn_ - b->pos;
    if (uint64_t{off} + fill <= b->size) {
      std::memset(&b->data[off], 0, fill);
      posn_ += fill;
      b->used = std::max(b->used, posn_ - b->pos);
      return;
    }
    uint32_t k = b->size - off;
    if (k > 0) std::memset(&b->data[off], 0, k);
    posn_ += k;
    fill -= k;
    b->used = b->size;
    posnblock_ = b->next ? b->next : grow();
  }
}

void tdynamicarray::writestream(TCStream& stream) const {
  for (const tdynamicblock* b = firstblock_; b; b = b->next)
    if (b->used > 0) stream.write(b->data.get(), static_cast<int32_t>(b->used));
}

bool tdynamicarray::equal(const tdynamicarray* other) const {
  if (!other || other->size() != size()) return false;
  const tdynamicblock* a = firstblock_;
  const tdynamicblock* b = other->firstblock_;
  uint32_t ia = 0, ib = 0;
  uint32_t remaining = size();
  while (remaining > 0) {
    while (ia >= a->used) {
      a = a->next;
      ia = 0;
    }
    while (ib >= b->used) {
      b = b->next;
      ib = 0;
    }
    // The two buffers may be split into blocks differently, so each step compares the longest run
    // both current blocks still hold. The equal sizes checked above ensure that neither chain ends
    // early.
    uint32_t n = std::min(a->used - ia, b->used - ib);
    if (std::memcmp(&a->data[ia], &b->data[ib], n) != 0) return false;
    ia += n;
    ib += n;
    remaining -= n;
  }
  return true;
}

// ---------------------------------------------------------------------------
// THashSet and TTagHashSet

THashSet::THashSet(uint32_t initsize, bool ownkeys, bool ownobjects)
    : ownsobjects_(ownobjects), ownskeys_(ownkeys), bucketcount_(64) {
  while (bucketcount_ < initsize && bucketcount_ < 0x80000000u) bucketcount_ *= 2;
  buckets_ = std::make_unique<THashSetItem*[]>(bucketcount_);
}

THashSet::~THashSet() { clear(); }

THashSetItem* THashSet::newitem() { return new THashSetItem; }

void THashSet::freeitem(THashSetItem* item) { delete item; }

void THashSet::clear() {
  for (uint32_t i = 0; i < bucketcount_; ++i) {
    THashSetItem* p = buckets_[i];
    // Heads are emptied as the walk goes, so clearing again finds nothing to free. The bucket
    // array keeps its size.
    buckets_[i] = nullptr;
    while (p) {
      THashSetItem* n = p->next;
      if (ownsobjects_) delete p->data;
      if (ownskeys_) delete[] static_cast<const uint8_t*>(p->key);
      freeitem(p);
      p = n;
    }
  }
  count_ = 0;
}

void THashSet::resize(uint32_t newsize) {
  auto nb = std::make_unique<THashSetItem*[]>(newsize);
  for (uint32_t i = 0; i < bucketcount_; ++i) {
    THashSetItem* p = buckets_[i];
    while (p) {
      THashSetItem* n = p->next;
      // Stored hashes make rehashing possible without reading the keys. The mask works because the
      // bucket count is a power of two. Prepending may reverse items within a chain, which is
      // harmless as keys are unique.
      THashSetItem*& head = nb[p->hashvalue & (newsize - 1)];
      p->next = head;
      head = p;
      p = n;
    }
  }
  buckets_ = std::move(nb);
  bucketcount_ = newsize;
}

const void* THashSet::storekey(const void* key, int32_t keylen) const {
  if (!ownskeys_) return key;
  // An owned empty key is stored as null; samekey does not read the pointer when the length is 0.
  if (keylen <= 0) return nullptr;
  auto* k = new uint8_t[keylen];
  std::memcpy(k, key, keylen);
  return k;
}

void THashSet::appenditem(THashSetItem* item) {
  THashSetItem** pp = &buckets_[item->hashvalue & (bucketcount_ - 1)];
  while (*pp) pp = &(*pp)->next;
  *pp = item;
  ++count_;
}

namespace {
bool samekey(const THashSetItem* it, uint32_t hash, const void* key, int32_t keylen) {
  // The cheap hash and length tests come first and keep memcmp within both keys.
  return it->hashvalue == hash && it->keylength == keylen &&
         (keylen == 0 || std::memcmp(it->key, key, keylen) == 0);
}
}  // namespace

THashSetItem* THashSet::lookup(const void* key, int32_t keylen, bool& found, bool canadd) {
  if (keylen < 0) keylen = 0;
  for (;;) {
    uint32_t h = JXHash(key, keylen, JXHashSeed);
    for (THashSetItem* p = buckets_[h & (bucketcount_ - 1)]; p; p = p->next)
      if (samekey(p, h, key, keylen)) {
        found = true;
        return p;
      }
    found = false;
    if (!canadd) return nullptr;
    // The table doubles once there are more items than buckets: with 64 buckets, the 66th key
    // triggers it. The loop then searches again, as the bucket index depends on the new size.
    if (bucketcount_ < count_) {
      resize(bucketcount_ * 2);
      continue;
    }
    // The item's data is null until the caller sets it, and up to then get cannot tell it from an
    // absent key.
    THashSetItem* item = newitem();
    item->key = storekey(key, keylen);
    item->keylength = keylen;
    item->hashvalue = h;
    appenditem(item);
    return item;
  }
}

THashSetItem* THashSet::find(const void* key, int32_t keylen) {
  bool found;
  return lookup(key, keylen, found, false);
}

THashSetItem* THashSet::findoradd(const void* key, int32_t keylen, bool& found) {
  return lookup(key, keylen, found, true);
}

THashSetItem* THashSet::findoradd(const void* key, int32_t keylen) {
  bool found;
  return lookup(key, keylen, found, true);
}

TObject* THashSet::get(const void* key, int32_t keylen) {
  THashSetItem* p = find(key, keylen);
  return p ? p->data : nullptr;
}

TTagHashSet::~TTagHashSet() {
  // The base destructor would free the items as base items.
  clear();
}

// Lookups without a tag also create items through this override, so every item of the set has the
// type that freeitem casts to.
THashSetItem* TTagHashSet::newitem() { return new TTagHashSetItem; }

void TTagHashSet::freeitem(THashSetItem* item) { delete static_cast<TTagHashSetItem*>(item); }

TTagHashSetItem* TTagHashSet::lookup(const void* key, int32_t keylen, uint32_t tag, bool& found,
                                     bool canadd) {
  if (keylen < 0) keylen = 0;
  for (;;) {
    uint32_t h = JXHash(key, keylen, tag);
    for (THashSetItem* p = buckets_[h & (bucketcount_ - 1)]; p; p = p->next) {
      auto* t = static_cast<TTagHashSetItem*>(p);
      // The tag is compared as well as used as the seed, since different tags and keys can still
      // give the same hash.
      if (t->tag == tag && samekey(p, h, key, keylen)) {
        found = true;
        return t;
      }
    }
    found = false;
    if (!canadd) return nullptr;
    if (bucketcount_ < count_) {
      resize(bucketcount_ * 2);
      continue;
    }
    auto* item = static_cast<TTagHashSetItem*>(newitem());
    item->key = storekey(key, keylen);
    item->keylength = keylen;
    item->hashvalue = h;
    item->tag = tag;
    appenditem(item);
    return item;
  }
}

TTagHashSetItem* TTagHashSet::find(const void* key, int32_t keylen, uint32_t tag) {
  bool found;
  return lookup(key, keylen, tag, found, false);
}

TTagHashSetItem* TTagHashSet::findoradd(const void* key, int32_t keylen, uint32_t tag, bool& found) {
  return lookup(key, keylen, tag, found, true);
}

TTagHashSetItem* TTagHashSet::findoradd(const void* key, int32_t keylen, uint32_t tag) {
  bool found;
  return lookup(key, keylen, tag, found, true);
}

TObject* TTagHashSet::get(const void* key, int32_t keylen, uint32_t tag) {
  TTagHashSetItem* p = find(key, keylen, tag);
  return p ? p->data : nullptr;
}

// ---------------------------------------------------------------------------
// tbitset

tbitset tbitset::create_bytesize(int32_t bytesize) {
  tbitset b(0);
  // The argument counts bytes: 4 gives room for bits 0 to 31.
  b.data_.assign(bytesize > 0 ? static_cast<size_t>(bytesize) : 0, 0);
  return b;
}

void tbitset::clear() { std::fill(data_.begin(), data_.end(), 0); }

void tbitset::include(int32_t bit) {
  if (bit < 0) return;
  int32_t idx = bit / 8;
  // Leaves 15 spare bytes beyond the one needed: bit 200 lies in byte 25, so a shorter set grows
  // to 41 bytes. Negative bits are ignored above.
  if (idx >= datasize()) grow(idx + 16);
  data_[idx] |= static_cast<uint8_t>(1u << (bit % 8));
}

bool tbitset::isset(int32_t bit) const {
  if (bit < 0 || bit / 8 >= datasize()) return false;
  return (data_[bit / 8] >> (bit % 8)) & 1u;
}

void tbitset::addset(const tbitset& other) {
  // Grows to the other's length first so that the loop stays within data_; a longer set keeps its
  // extra bytes unchanged.
  if (other.datasize() > datasize()) grow(other.datasize());
  for (int32_t i = 0; i < other.datasize(); ++i) data_[i] |= other.data_[i];
}

// Sets the exact length: new bytes are zero, while a value below the current size cuts off the
// higher bits.
void tbitset::grow(int32_t nbytes) { data_.resize(nbytes > 0 ? static_cast<size_t>(nbytes) : 0, 0); }

}  // namespace zrk
