/*
 * Appends protobuf fields to one growing byte string, each as a tag followed by its payload.
 * Fields come out in call order and nothing already written is changed later, so a length has to
 * be known before its payload is added.
 */
#include "internal/observability/protobuf_wire.h"

#include <bit>

namespace velmar::observability {

void ProtobufWriter::RawVarint(uint64_t value) {
  // Seven bits go out at a time, lowest first, with the top bit marking that more follow: 300
  // becomes AC 02. Zero skips the loop and still takes one byte.
  while (value >= 0x80) {
    bytes_.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  bytes_.push_back(static_cast<char>(value));
}

void ProtobufWriter::RawLittleEndian(uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) bytes_.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void ProtobufWriter::Varint(uint32_t field, uint64_t value) {
  Tag(field, kVarint);
  RawVarint(value);
}

void ProtobufWriter::Fixed32(uint32_t field, uint32_t value) {
  Tag(field, kFixed32);
  RawLittleEndian(value, 4);
}

void ProtobufWriter::Fixed64(uint32_t field, uint64_t value) {
  Tag(field, kFixed64);
  RawLittleEndian(value, 8);
}

void ProtobufWriter::Double(uint32_t field, double value) { Fixed64(field, std::bit_cast<uint64_t>(value)); }

void ProtobufWriter::Bytes(uint32_t field, std::string_view value) {
  Tag(field, kLengthDelimited);
  RawVarint(value.size());
  bytes_.append(value);
}

void ProtobufWriter::PackedFixed64(uint32_t field, std::span<const uint64_t> values) {
  Tag(field, kLengthDelimited);
  // The length counts bytes, not values: three values give 24.
  RawVarint(values.size() * 8);
  for (uint64_t v : values) RawLittleEndian(v, 8);
}

void ProtobufWriter::PackedDouble(uint32_t field, std::span<const double> values) {
  Tag(field, kLengthDelimited);
  RawVarint(values.size() * 8);
  for (double v : values) RawLittleEndian(std::bit_cast<uint64_t>(v), 8);
}

}  // namespace velmar::observability
