/*
 * Carries title blocks through two queues under one lock, from arrival to the moment their marker
 * is played. Blocks keep their order in both queues, which lets reach drop everything older than
 * the marker it is given. A replaced arrival still counts in arrivedCount, but not in heldCount.
 */
#include "audio/stream/meta_store.h"

namespace audio {

void MetaStore::arrive(std::uint64_t audioOffset, std::string block)
{
    std::lock_guard lock(m_lock);
    ++m_arrivedTotal;
    if (m_arrived.size() >= kMaxExactArrivals && audioOffset - m_arrived.back().offset < kCrowdedSpacingBytes) {
        m_arrived.back().block = std::move(block);
        return;
    }
    m_arrived.push_back({audioOffset, std::move(block)});
}

bool MetaStore::reach(std::uint32_t seq)
{
    std::lock_guard lock(m_lock);
    while (!m_pending.empty() && m_pending.front().seq < seq)
        m_pending.pop_front();
    if (m_pending.empty() || m_pending.front().seq != seq)
        return false;
    // The first block goes to buffer 0 and later ones alternate, so the text current() last
    // returned is not overwritten by the next reach.
    const int next = m_currentIndex == 0 ? 1 : 0;
    m_tags[next] = std::move(m_pending.front().block);
    m_pending.pop_front();
    m_currentIndex = next;
    return true;
}

const std::string *MetaStore::current() const
{
    std::lock_guard lock(m_lock);
    return m_currentIndex < 0 ? nullptr : &m_tags[m_currentIndex];
}

std::size_t MetaStore::heldCount() const
{
    std::lock_guard lock(m_lock);
    return m_arrived.size() + m_pending.size();
}

void MetaStore::discardArrived()
{
    std::lock_guard lock(m_lock);
    m_arrived.clear();
}

std::size_t MetaStore::arrivedCount() const
{
    std::lock_guard lock(m_lock);
    return m_arrivedTotal;
}

} // namespace audio
