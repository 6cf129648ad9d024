/*
 * Hashes bytes by SHA-256 as they arrive. update cuts them into 64-byte blocks, and
 * compress_blocks runs these through the CPU's SHA instructions or the portable rounds of
 * compress, both advancing the same state_. hex_digest pads by way of update and then prints the
 * state, so nothing may be fed after it. sha256_hex and file_sha256 each drive a Sha256 of their
 * own from start to end.
 */
#include "io/sha256.hpp"

#include <bit>
#include <cerrno>
#if defined(__x86_64__) && !defined(ZUN_SHA256_PORTABLE)
#include <cpuid.h>
#include <immintrin.h>
#endif
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "challenges/satisfiability/hex_text.hpp"

namespace zun::host {

namespace {

// One constant per round, in round order: compress takes them singly, the SHA instructions load
// four at a time from 4 * group.
constexpr std::array<std::uint32_t, 64> round_constants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

#if defined(__x86_64__) && !defined(ZUN_SHA256_PORTABLE)

// The SHA extensions (CPUID leaf 7, EBX bit 29) with SSSE3 and SSE4.1, which the code below
// also uses.
bool has_sha_instructions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // __get_cpuid returns 0 when the CPU lacks the leaf, which counts as no support.
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_SSSE3) == 0 || (c & bit_SSE4_1) == 0)
    return false;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & (1u << 29)) != 0;
}

// Asked once at start-up; compress_blocks then tests only this flag.
const bool sha_instructions = has_sha_instructions();

// The 64 rounds of each block, four at a time: the state is kept as ABEF and CDGH, as the
// instructions take it, and message words t..t+3 come from the four groups before them.
__attribute__((target("sha,ssse3,sse4.1"))) void
compress_with_sha_instructions(std::uint32_t* state, const std::uint8_t* data, std::size_t count) {
  // Reverses the bytes of each 32-bit lane, as message words are big-endian and x86 loads are
  // little-endian.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  // Vector names list their lanes from highest to lowest: state[0] (a) loads into the lowest lane,
  // hence dcba. Swapping pairs gives cdab, reversing gives efgh, and their upper halves join as
  // abef, their lower ones as cdgh.
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (std::size_t block = 0; block < count; ++block, data += 64) {
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    __m128i words[4];
    for (int group = 0; group < 16; ++group) {
      // words is a ring of the last 16 message words. Until it is overwritten, current still holds
      // words t-16..t-13, which the schedule needs.
      __m128i& current = words[group % 4];
      if (group < 4) {
        current = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * group)), byte_swap);
      } else {
        const __m128i& last = words[(group + 3) % 4];        // words t-4..t-1
        const __m128i& before_last = words[(group + 2) % 4]; // words t-8..t-5
        // The schedule of compress, four words at once: msg1 adds s0 of words t-15..t-12, the
        // align picks out words t-7..t-4, and msg2 adds s1, feeding the first two new words into
        // the last two. In group 4 the lowest lane is w[16] = w[0] + s0(w[1]) + w[9] + s1(w[14]).
        __m128i next = _mm_sha256msg1_epu32(current, words[(group + 1) % 4]);
        next = _mm_add_epi32(next, _mm_alignr_epi8(last, before_last, 4));
        current = _mm_sha256msg2_epu32(next, last);
      }
      __m128i sum = _mm_add_epi32(
          current, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&round_constants[4 * group])));
      // Each instruction does two rounds and returns the new ABEF; the old ABEF is then the new
      // CDGH. So the two variables swap roles here and swap back in the second call, and after
      // four rounds each again holds what its name says.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, sum);
      // The instruction reads only the two low lanes, so the sums for the last two rounds are
      // moved down.
      sum = _mm_shuffle_epi32(sum, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, sum);
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  // Undoes the regrouping, so that state is again a to h in memory order, as compress and
  // hex_digest read it.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

#endif

} // namespace

void Sha256::compress_blocks(const std::uint8_t* blocks, std::size_t count) {
#if defined(__x86_64__) && !defined(ZUN_SHA256_PORTABLE)
  if (sha_instructions) {
    compress_with_sha_instructions(state_.data(), blocks, count);
    return;
  }
#endif
  for (std::size_t i = 0; i < count; ++i)
    compress(blocks + 64 * i);
}

void Sha256::compress(const std::uint8_t* block) {
  std::array<std::uint32_t, 64> w{};
  for (int i = 0; i < 16; ++i)
    w[i] = (std::uint32_t{block[4 * i]} << 24) | (std::uint32_t{block[4 * i + 1]} << 16) |
           (std::uint32_t{block[4 * i + 2]} << 8) | block[4 * i + 3];
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  // Working copies: state_ must keep its old values until they are added in at the end.
  auto [a, b, c, d, e, f, g, hh] = state_;
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
    const std::uint32_t choose = (e & f) ^ (~e & g);
    const std::uint32_t t1 = hh + s1 + choose + round_constants[i] + w[i];
    const std::uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = s0 + majority;
    hh = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  const std::array<std::uint32_t, 8> add = {a, b, c, d, e, f, g, hh};
  for (int i = 0; i < 8; ++i)
    state_[i] += add[i];
}

// Between calls filled_ is below 64: a block is compressed as soon as it is full. After 100 bytes,
// 64 have been compressed and 36 wait in block_; 50 more complete that block with 28 and leave 22.
void Sha256::update(std::string_view bytes) {
  length_ += bytes.size();
  while (!bytes.empty()) {
    if (filled_ == 0 && bytes.size() >= block_.size()) { // whole blocks straight from bytes
      const std::size_t count = bytes.size() / block_.size();
      compress_blocks(reinterpret_cast<const std::uint8_t*>(bytes.data()), count);
      bytes.remove_prefix(count * block_.size());
      continue;
    }
    const std::size_t take = std::min(bytes.size(), block_.size() - filled_);
    std::memcpy(block_.data() + filled_, bytes.data(), take);
    filled_ += take;
    bytes.remove_prefix(take);
    if (filled_ == block_.size()) {
      compress_blocks(block_.data(), 1);
      filled_ = 0;
    }
  }
}

std::string Sha256::hex_digest() {
  // Taken before padding, because update counts the padding bytes in length_ too.
  const std::uint64_t bit_length = length_ * 8;
  const char one = static_cast<char>(0x80);
  update(std::string_view(&one, 1));
  const char zero = 0;
  // Zeros up to byte 56 leave exactly 8 for the length. After 3 bytes of message and the 0x80 that
  // takes 52 zeros; after 60 bytes, 3 zeros finish the block and 56 more start another.
  while (filled_ != 56)
    update(std::string_view(&zero, 1));
  char tail[8];
  // The length goes in big-endian, and its last byte fills the block, so this update compresses it
  // and state_ is final.
  for (int i = 0; i < 8; ++i)
    tail[i] = static_cast<char>(bit_length >> (56 - 8 * i));
  update(std::string_view(tail, 8));
  std::string out;
  for (const std::uint32_t word : state_)
    for (int shift = 28; shift >= 0; shift -= 4)
      out.push_back(satisfiability::hex_digits[(word >> shift) & 0xf]);
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.hex_digest();
}

Result<std::string> file_sha256(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here before the type check
  // could refuse it.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return failure(exit_bad_input, "{}: cannot read: {}", path, std::strerror(errno));
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return failure(exit_bad_input, "{}: cannot read: not a regular file", path);
  }
  Sha256 hash;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      // The message is built before close, which may change errno.
      Failure unreadable =
          failure(exit_bad_input, "{}: cannot read: {}", path, std::strerror(errno));
      close(fd);
      return unreadable;
    }
    if (got == 0)
      break;
    hash.update(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
  close(fd);
  return hash.hex_digest();
}

} // namespace zun::host
