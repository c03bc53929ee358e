// A fixed number of slots whose memory is taken a block at a time, when a slot of the block is
// first written: a ring of 10,000 frames or an hour of samples costs nothing at start-up and
// only what has been filled while it fills, and never more than its capacity.
#pragma once
#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace velt::link {

template <typename T>
class BlockStore {
public:
    // Slots per block: about 32 kB, small enough to stay on the heap and to grow in small steps.
    static constexpr std::size_t kBlockSlots = std::max<std::size_t>(1, 32768 / sizeof(T));

    explicit BlockStore(std::size_t capacity)
        : m_capacity(std::max<std::size_t>(capacity, 1)), m_blocks((m_capacity + kBlockSlots - 1) / kBlockSlots)
    {
    }

    // A copy takes the blocks the original has taken, no more.
    BlockStore(const BlockStore& other) : m_capacity(other.m_capacity), m_blocks(other.m_blocks.size())
    {
        for (std::size_t b = 0; b < m_blocks.size(); ++b) {
            if (!other.m_blocks[b])
                continue;
            const std::size_t count = blockSlots(b);
            m_blocks[b] = std::unique_ptr<T[]>(new T[count]);
            std::copy_n(other.m_blocks[b].get(), count, m_blocks[b].get());
        }
    }
    BlockStore& operator=(const BlockStore& other)
    {
        if (this != &other)
            *this = BlockStore(other);
        return *this;
    }
    BlockStore(BlockStore&&) noexcept = default;
    BlockStore& operator=(BlockStore&&) noexcept = default;

    std::size_t capacity() const { return m_capacity; }

    // The slot to write, its block taken (value-initialised) when first needed. i < capacity().
    T& write(std::size_t i)
    {
        std::unique_ptr<T[]>& block = m_blocks[i / kBlockSlots];
        if (!block)
            block = std::make_unique<T[]>(blockSlots(i / kBlockSlots));
        return block[i % kBlockSlots];
    }

    // A slot written before. i < capacity().
    const T& operator[](std::size_t i) const { return m_blocks[i / kBlockSlots][i % kBlockSlots]; }

    // Bytes of the blocks taken so far.
    std::size_t memoryBytes() const
    {
        std::size_t bytes = 0;
        for (std::size_t b = 0; b < m_blocks.size(); ++b)
            if (m_blocks[b])
                bytes += blockSlots(b) * sizeof(T);
        return bytes + indexBytes();
    }
    // Bytes once every block is taken: what it never grows past.
    std::size_t boundBytes() const { return m_capacity * sizeof(T) + indexBytes(); }

private:
    std::size_t indexBytes() const { return m_blocks.capacity() * sizeof(std::unique_ptr<T[]>); }
    // The last block holds only the slots left.
    std::size_t blockSlots(std::size_t block) const { return std::min(kBlockSlots, m_capacity - block * kBlockSlots); }

    std::size_t m_capacity;
    std::vector<std::unique_ptr<T[]>> m_blocks;
};

} // namespace velt::link
