// The entry file: the container under every file the compiler stores for
// itself.  A file is a header (laid out by the subclass) followed by
// entries; each entry is a 6-byte entry header (32-bit body size, kind
// byte, number byte) and a body of typed values.  Typed readers never read
// past the end of the current entry: they set `error` and return zero
// instead.  Files are written in the host's byte order; a reader swaps
// integers, reals and entry sizes, and reverses the bits of each set byte,
// when the subclass finds that the file has the other byte order.
//
// Damaged input never makes a reader allocate more than the file holds:
// an entry may not be longer than the rest of the file, and every length
// read from an entry is checked against what the entry still holds.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "core/cclasses.h"
#include "core/cstreams.h"
#include "core/globtype.h"

namespace zrk {

// Kinds of entries: a main entry, and a sub entry (the entries of a table
// nested in another object).
constexpr uint8_t mainentryid = 1;
constexpr uint8_t subentryid = 2;
// The number of the empty entry that ends every file written.
constexpr uint8_t ibend = 255;

// Size of the transfer buffer of a file.
constexpr int32_t entryfilebufsize = 16384;
// Bytes of an entry header in the file.
constexpr int32_t entryheadersize = 6;

// An entry header as it is kept in memory (stored without padding).
struct tentryheader {
  int32_t size = 0;  // body bytes that follow the header
  uint8_t id = 0;    // kind: mainentryid or subentryid
  uint8_t nr = 0;    // the entry's number; ibend ends the file
};

// Modes of an entry file.
constexpr uint8_t entrymode_closed = 0;
constexpr uint8_t entrymode_read = 1;
constexpr uint8_t entrymode_write = 2;

class tentryfile : public TObject {
 public:
  // Keeps the name; the subclass's constructor fills its header (newheader).
  explicit tentryfile(const std::string& fn);
  ~tentryfile() override;
  tentryfile(const tentryfile&) = delete;
  tentryfile& operator=(const tentryfile&) = delete;

  // --- virtual operations, in slot order
  // Fills the in-memory header of a new file.
  virtual void newheader() = 0;
  // Reads the file header; the number of bytes read, 0 when the file is
  // shorter than the header.
  virtual int32_t readheader() = 0;
  // False for a file written only to compute checksums.
  virtual bool outputallowed();
  // Resets the subclass's checksums.
  virtual void resetfile() = 0;
  virtual int32_t getheadersize() = 0;
  virtual void* getheaderaddr() = 0;
  // A consistency failure found by a reader or writer of the file; here it
  // only sets `error`.
  virtual void raiseassertion(int32_t code);
  virtual void closefile();
  virtual bool createfile();
  // Writes the final header at offset 0.
  virtual void writeheader() = 0;
  // Writes raw bytes to the current entry.
  virtual void putdata(const void* data, int32_t len);

  // --- files and streams
  // Opens `filename` for reading through the file-stream class; false when
  // it can't be opened or is shorter than its header.
  bool openfile();
  // Reads from a stream owned by the caller.
  bool openstream(TCStream* strm);
  // Writes to a stream owned by the caller (nil when output is suppressed);
  // always true.
  bool createstream(TCStream* strm);
  // The stream's current position (0 without a stream); setposition seeks.
  // Neither touches the buffer: flush with writebuf first.
  int32_t getposition();
  void setposition(int32_t pos);
  // A window [offset, offset + length) of the stream, owned by the caller; a
  // negative length reaches to the largest 32-bit position; nil without a
  // stream.
  std::unique_ptr<TCRangeStream> substream(int32_t offset, int32_t length);
  // The three header bytes at offsets 3..5 as a decimal number, 0 when they
  // are not all digits.
  int32_t getversion();

  // --- reading entries
  // Skips the rest of the current entry and reads the next header; returns
  // its number, or 0 with `error` set for a header of another kind, a size
  // the file can't hold, or a file that ends inside the header.
  uint8_t readentry();
  bool atentryend() const { return entryindex >= entryheader.size; }
  // Bytes of the current entry not yet read.
  int32_t entryleft() const { return entryheader.size - entryindex; }

  uint8_t getbyte() { return getfixed<uint8_t>(false); }
  uint16_t getword() { return getfixed<uint16_t>(true); }
  int32_t getlongint() { return getfixed<int32_t>(true); }
  uint32_t getdword() { return getfixed<uint32_t>(true); }
  int64_t getint64() { return getfixed<int64_t>(true); }
  uint64_t getqword() { return getfixed<uint64_t>(true); }
  bool getboolean() { return getbyte() != 0; }
  // A 4-byte single (widened) or an 8-byte double; another size sets `error`.
  double getrealsize(int32_t size);
  double getreal() { return getrealsize(8); }
  // A short string: length byte, then the characters (checked after the
  // length byte, which is consumed in any case).
  std::string getstring();
  // The same as a new copy owned by the caller; none on failure.
  std::optional<std::string> getpshortstring();
  // A long string: 32-bit length, then the characters.
  std::string getansistring();
  // A set of len bytes, each byte's bit order reversed when swapping.
  void getset(uint8_t* set, int32_t len);
  template <class E, unsigned N>
  void getsmallset(tset<E, N>& s) {
    uint8_t b[N];
    getset(b, N);
    s.clear();
    for (unsigned i = 0; i < N; ++i) s.setbyte(i, b[i]);
  }
  // Raw bytes; checked against the entry.
  void getdata(void* buf, int32_t len);
  // At most len bytes (what the entry still holds); never sets `error`.
  int32_t getdatabuf(void* buf, int32_t len);

  // Raw access without entry bounds: copies up to len bytes (stopping where
  // the stream ends, leaving the rest of buf as it was) and returns the
  // number of bytes copied; skipdata advances the same way.
  int32_t readdata(void* buf, int32_t len);
  void skipdata(int32_t len);

  // --- writing entries
  // Begins a new entry: its header is placed as a placeholder.
  void newentry();
  // Closes the current entry with its number and begins the next one.
  void writeentry(uint8_t nr);
  void putbyte(uint8_t b) { putdata(&b, 1); }
  void putword(uint16_t w) { putdata(&w, 2); }
  void putlongint(int32_t l) { putdata(&l, 4); }
  void putdword(uint32_t d) { putdata(&d, 4); }
  void putint64(int64_t i) { putdata(&i, 8); }
  void putqword(uint64_t q) { putdata(&q, 8); }
  void putboolean(bool b) { putbyte(b ? 1 : 0); }
  void putreal(double d) { putdata(&d, 8); }
  // Length byte and at most 255 characters.
  void putstring(const std::string& s);
  // 32-bit length, then the characters.
  void putansistring(const std::string& s);
  void putset(const uint8_t* set, int32_t len) { putdata(set, len); }
  template <class E, unsigned N>
  void putsmallset(const tset<E, N>& s) {
    uint8_t b[N];
    for (unsigned i = 0; i < N; ++i) b[i] = s.byte(i);
    putset(b, N);
  }
  // Buffers bytes for the stream (only when output is allowed).
  void writedata(const void* data, int32_t len);
  // Hands the buffered bytes to the stream.
  void writebuf();

  uint8_t getmode() const { return mode; }
  int32_t getfilesize() const { return filesize; }

  std::string filename;
  tentryheader entryheader;
  // The kind byte of entries begun from now on; writers of nested tables
  // set subentryid while they write and restore it afterwards.
  uint8_t nextentrykind = mainentryid;
  // The file has the other byte order (set by readheader).
  bool swapbytes = false;
  // Sticky failure flag; cleared when a file is opened or created.
  bool error = false;

 protected:
  // Whether width more bytes fit in the current entry; sets `error` when not.
  bool checkread(int32_t width);
  // Reads width bytes of a value into dest (checked), swapping their order
  // when swapbytes.
  bool getvalue(void* dest, int32_t width, bool swap);
  // A value of a fixed width: straight from the buffer when it lies there
  // whole in the current entry and needs no swapping, else through getvalue.
  template <class T>
  T getfixed(bool swap) {
    constexpr auto width = static_cast<int32_t>(sizeof(T));
    T v;
    if (int64_t{entryindex} + width <= entryheader.size && bufferindex + width <= bufferfill &&
        !(swap && swapbytes)) {
      std::memcpy(&v, buffer.get() + bufferindex, sizeof(T));
      bufferindex += width;
      entryindex += width;
    } else {
      getvalue(&v, width, swap);
    }
    return v;
  }
  void reloadbuf();

  std::unique_ptr<uint8_t[]> buffer;
  int32_t bufferpos = 0;
  int32_t bufferfill = 0;
  int32_t bufferindex = 0;
  int32_t entrybufferpos = 0;
  int32_t entrypos = 0;
  int32_t entryindex = 0;
  TCStream* stream = nullptr;
  uint8_t mode = entrymode_closed;
  bool ownsstream = false;
  int32_t filesize = 0;

 private:
  std::unique_ptr<TCStream> ownedstream_;
};

// Byte-order helpers of the readers.
uint16_t swapendian(uint16_t v);
uint32_t swapendian(uint32_t v);
uint64_t swapendian(uint64_t v);
// Byte i of the result is byte 7 - i of d.
double swapdouble(double d);
// Bit 0 becomes bit 7 and so on.
uint8_t reverse_byte_bits(uint8_t b);

}  // namespace zrk
