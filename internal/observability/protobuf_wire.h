// A writer of the Protocol Buffers wire format, enough for the OTLP messages this program sends:
// varint, fixed 32- and 64-bit and length-delimited fields, packed repeated fixed-width fields and
// nested messages. It writes what protobuf's own serializer writes for the same proto3 message
// when the caller adds the fields in field-number order and leaves out the ones at their default
// (proto3 implicit presence); members of a oneof and `optional` fields are written even at their
// default. Linking protobuf's runtime instead would cost every start of the program its loading
// and constructors, also the many that never export.
//
// Thread-safety: a writer is used by one thread at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmar::observability {

class ProtobufWriter {
 public:
  void Varint(uint32_t field, uint64_t value);
  // An int64 field (two's complement, so a negative one takes ten bytes) or an enum.
  void Signed(uint32_t field, int64_t value) { Varint(field, static_cast<uint64_t>(value)); }
  void Bool(uint32_t field, bool value) { Varint(field, value ? 1 : 0); }
  void Fixed32(uint32_t field, uint32_t value);
  void Fixed64(uint32_t field, uint64_t value);
  void Double(uint32_t field, double value);
  // A string, bytes or an already encoded message.
  void Bytes(uint32_t field, std::string_view value);
  void Message(uint32_t field, const ProtobufWriter& message) { Bytes(field, message.bytes_); }
  void PackedFixed64(uint32_t field, std::span<const uint64_t> values);
  void PackedDouble(uint32_t field, std::span<const double> values);

  std::string Take() && { return std::move(bytes_); }

 private:
  enum WireType : uint32_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kFixed32 = 5 };
  void Tag(uint32_t field, WireType type) { RawVarint(uint64_t{field} << 3 | type); }
  void RawVarint(uint64_t value);
  void RawLittleEndian(uint64_t value, int bytes);

  std::string bytes_;
};

}  // namespace velmar::observability
