#include "common/teledisk_packer.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr int window = 4096;                  // bytes the decoder keeps
constexpr int longest = 60;                   // the longest match
constexpr int threshold = 2;                  // a match is longer than this
constexpr int leading_spaces = window - longest;  // the window's first contents
constexpr int symbols = 256 - threshold + longest;  // the bytes, then the lengths 3 to 60
constexpr int nodes = 2 * symbols - 1;
constexpr int root = nodes - 1;
constexpr unsigned most_frequent = 0x8000;    // the root's count that halves every count

// The bits written, most significant first.
struct bit_writer {
  std::string out;
  unsigned pending = 0;  // the bits of the byte being filled, in its high end
  int count = 0;         // how many of them

  void put(unsigned value, int bits) {  // the low bits bits of value
    for (int b = bits - 1; b >= 0; --b) {
      pending = pending << 1 | ((value >> b) & 1);
      if (++count == 8) {
        out += static_cast<char>(pending);
        pending = 0;
        count = 0;
      }
    }
  }
  void finish() {
    if (count > 0) out += static_cast<char>(pending << (8 - count));
    count = 0;
  }
};

// The adaptive Huffman tree both ends keep: node k's count freq[k], kept
// in ascending order; son[k], the first of its two children (the second is
// son[k] + 1), or symbols' leaf number + nodes for a leaf; parent[k] of
// nodes and parent[symbol + nodes] of leaves.
struct huffman_tree {
  std::array<unsigned, nodes + 1> freq{};
  std::array<int, nodes + symbols> parent{};
  std::array<int, nodes> son{};
};

huffman_tree start_tree() {
  huffman_tree t;
  for (int i = 0; i < symbols; ++i) {
    t.freq[i] = 1;
    t.son[i] = i + nodes;
    t.parent[i + nodes] = i;
  }
  for (int i = 0, j = symbols; j <= root; i += 2, ++j) {
    t.freq[j] = t.freq[i] + t.freq[i + 1];
    t.son[j] = i;
    t.parent[i] = t.parent[i + 1] = j;
  }
  t.freq[nodes] = 0xffff;  // above every count: ends the searches of update
  t.parent[root] = 0;
  return t;
}

// The tree built again from its leaves, each count halved (rounded up).
void rebuild(huffman_tree& t) {
  int j = 0;
  for (int i = 0; i < nodes; ++i)
    if (t.son[i] >= nodes) {
      t.freq[j] = (t.freq[i] + 1) / 2;
      t.son[j] = t.son[i];
      ++j;
    }
  for (int i = 0, k = symbols; k < nodes; i += 2, ++k) {
    const unsigned f = t.freq[i] + t.freq[i + 1];
    int at = k;
    while (at > 0 && f < t.freq[at - 1]) --at;
    std::copy_backward(t.freq.begin() + at, t.freq.begin() + k, t.freq.begin() + k + 1);
    std::copy_backward(t.son.begin() + at, t.son.begin() + k, t.son.begin() + k + 1);
    t.freq[at] = f;
    t.son[at] = i;
  }
  for (int i = 0; i < nodes; ++i) {
    const int s = t.son[i];
    t.parent[s] = i;
    if (s < nodes) t.parent[s + 1] = i;
  }
}

// Counts symbol c once more, its leaf and each node above it, moving a
// node whose count passes the next ones' up past them.
void update(huffman_tree& t, int c) {
  if (t.freq[root] == most_frequent) rebuild(t);
  int k = t.parent[c + nodes];
  do {
    const unsigned f = ++t.freq[k];
    int l = k + 1;
    if (f > t.freq[l]) {
      while (f > t.freq[l + 1]) ++l;
      t.freq[k] = t.freq[l];
      t.freq[l] = f;
      const int i = t.son[k];
      t.parent[i] = l;
      if (i < nodes) t.parent[i + 1] = l;
      const int j = t.son[l];
      t.son[l] = i;
      t.parent[j] = k;
      if (j < nodes) t.parent[j + 1] = k;
      t.son[k] = j;
      k = l;
    }
    k = t.parent[k];
  } while (k != 0);
}

void put_symbol(bit_writer& w, huffman_tree& t, int c) {
  std::vector<int> path;  // leaf first: 1 for the second of two children
  for (int k = t.parent[c + nodes]; k != root; k = t.parent[k]) path.push_back(k & 1);
  for (auto b = path.rbegin(); b != path.rend(); ++b) w.put(static_cast<unsigned>(*b), 1);
  update(t, c);
}

// A match's distance less one (0 to 4095): its upper 6 bits in a fixed
// prefix code (1 code of 3 bits, 3 of 4, 8 of 5, 12 of 6, 24 of 7, 16 of
// 8, in ascending order), its lower 6 bits as they are.
void put_distance(bit_writer& w, unsigned d) {
  static constexpr int per_length[] = {0, 0, 0, 1, 3, 8, 12, 24, 16};
  const unsigned upper = d >> 6;
  unsigned code = 0, first = 0;
  for (int bits = 3; bits <= 8; ++bits) {
    code <<= 1;
    if (upper < first + per_length[bits]) {
      w.put(code + (upper - first), bits);
      break;
    }
    code += per_length[bits];
    first += per_length[bits];
  }
  w.put(d & 0x3f, 6);
}

}  // namespace

uint16_t teledisk_crc(std::string_view bytes) {
  uint16_t crc = 0;
  for (unsigned char b : bytes) {
    crc ^= static_cast<uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0xa097 : crc << 1);
  }
  return crc;
}

std::string lzhuf_pack(std::string_view bytes) {
  // The window's first contents and then the bytes, as one text: a match
  // starts anywhere before the byte it stands for, at most window - 1
  // bytes back, and may run into the bytes it stands for.
  std::string text(leading_spaces, ' ');
  text.append(bytes);
  const int end = static_cast<int>(text.size());
  constexpr int hash_size = 1 << 15;
  std::vector<int> head(hash_size, -1), previous(text.size(), -1);
  const auto hash_at = [&](int p) {
    const auto byte = [&](int i) { return static_cast<unsigned>(static_cast<unsigned char>(text[i])); };
    return static_cast<int>((byte(p) << 10 ^ byte(p + 1) << 5 ^ byte(p + 2)) & (hash_size - 1));
  };
  const auto insert = [&](int p) {
    if (p + 3 > end) return;
    const int h = hash_at(p);
    previous[p] = head[h];
    head[h] = p;
  };
  for (int p = 0; p < leading_spaces; ++p) insert(p);

  bit_writer w;
  huffman_tree t = start_tree();
  for (int at = leading_spaces; at < end;) {
    int best_length = 0, best_from = 0;
    const int most = std::min(longest, end - at);
    if (most > threshold) {
      int chain = 256;
      for (int p = head[hash_at(at)]; p >= 0 && at - p < window && chain-- > 0; p = previous[p]) {
        int n = 0;
        while (n < most && text[p + n] == text[at + n]) ++n;
        if (n > best_length) {
          best_length = n;
          best_from = p;
          if (n == most) break;
        }
      }
    }
    if (best_length > threshold) {
      put_symbol(w, t, 255 - threshold + best_length);
      put_distance(w, static_cast<unsigned>(at - best_from - 1));
    } else {
      best_length = 1;
      put_symbol(w, t, static_cast<unsigned char>(text[at]));
    }
    for (int i = 0; i < best_length; ++i) insert(at + i);
    at += best_length;
  }
  w.finish();
  return w.out;
}

std::string pack_teledisk(std::string_view td0) {
  constexpr size_t header_bytes = 12;
  if (td0.size() < header_bytes || td0.substr(0, 2) != "TD") return "";
  std::string packed(td0.substr(0, header_bytes));
  packed[0] = 't';
  packed[1] = 'd';
  const uint16_t crc = teledisk_crc(std::string_view(packed).substr(0, 10));
  packed[10] = static_cast<char>(crc & 0xff);
  packed[11] = static_cast<char>(crc >> 8);
  return packed + lzhuf_pack(td0.substr(header_bytes));
}
