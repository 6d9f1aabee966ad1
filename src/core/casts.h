// Checked downcasts for the class families that carry their kind in a
// field: nodes (nodetype, shape), definitions (typ), symbols (typ),
// assembler-list items (kind) and symbol tables (kind).
//
// Every class of such a family that code casts to provides
//   static bool classof(const Base* p);
// the kind test that says whether p, a Base of the family, is one.  Then
//   isa<T>(p)              whether p (not null) is a T
//   isa_and_nonnull<T>(p)  the same, false for null
//   cast<T>(p)             p as a T; p is one (checked in debug and sanitizer
//                          builds: internal error 2026122980 when it is not)
//   cast_or_null<T>(p)     the same, null stays null
//   dyn_cast<T>(p)         p as a T, or null when it is not one (p not null)
//   dyn_cast_or_null<T>(p) the same, null for null
// Pointers keep their constness; cast<T> of a reference gives a reference;
// isa, cast and dyn_cast of an owning pointer (std::unique_ptr) look at the
// object it holds and give a plain pointer.
// A code generator's subclass (tcgaddnode, tcpuprocdef, ...) inherits its
// parent's classof: the class variables make every node or definition of
// that kind one of the subclass once the back end is bound.
#pragma once

#include <memory>
#include <type_traits>

#if !defined(NDEBUG) || defined(ZRK_CHECK_CASTS)
#define ZRK_CHECKED_CASTS 1
#else
#define ZRK_CHECKED_CASTS 0
#endif

namespace zrk {

// Reports a failed checked cast (internal error 2026122980).
[[noreturn]] void cast_failed();

namespace cast_detail {
template <class T, class B>
using result_ptr = std::conditional_t<std::is_const_v<B>, const T*, T*>;

template <class T, class B>
inline void check(const B* p) {
#if ZRK_CHECKED_CASTS
  if (!T::classof(p) || !dynamic_cast<const T*>(p)) cast_failed();
#else
  (void)p;
#endif
}
}  // namespace cast_detail

template <class T, class B>
inline bool isa(const B* p) {
  return T::classof(p);
}

template <class T, class B>
  requires std::is_polymorphic_v<B>
inline bool isa(const B& r) {
  return T::classof(&r);
}

template <class T, class B>
inline bool isa(const std::unique_ptr<B>& p) {
  return T::classof(p.get());
}

template <class T, class B>
inline bool isa_and_nonnull(const B* p) {
  return p && T::classof(p);
}

template <class T, class B>
inline cast_detail::result_ptr<T, B> cast(B* p) {
  cast_detail::check<T>(p);
  return static_cast<cast_detail::result_ptr<T, B>>(p);
}

template <class T, class B>
  requires std::is_polymorphic_v<B>
inline std::conditional_t<std::is_const_v<B>, const T&, T&> cast(B& r) {
  return *cast<T>(&r);
}

// The object an owning pointer holds, as a T (a plain pointer).
template <class T, class B>
inline T* cast(const std::unique_ptr<B>& p) {
  return cast<T>(p.get());
}

template <class T, class B>
inline cast_detail::result_ptr<T, B> cast_or_null(B* p) {
  return p ? cast<T>(p) : nullptr;
}

template <class T, class B>
inline cast_detail::result_ptr<T, B> dyn_cast(B* p) {
  return T::classof(p) ? static_cast<cast_detail::result_ptr<T, B>>(p) : nullptr;
}

template <class T, class B>
inline T* dyn_cast(const std::unique_ptr<B>& p) {
  return dyn_cast<T>(p.get());
}

template <class T, class B>
inline cast_detail::result_ptr<T, B> dyn_cast_or_null(B* p) {
  return p && T::classof(p) ? static_cast<cast_detail::result_ptr<T, B>>(p) : nullptr;
}

}  // namespace zrk
