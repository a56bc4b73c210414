// page.cpp - the page-data engine and its page computation, BuildPageInfo.
#include "query/page.hpp"

#include "common/dlog.hpp"
#include "query/cache.hpp"
#include "query/filter.hpp"
#include "query/listing_engine.hpp"

#include <exception>
#include <new>
#include <stdexcept>

using DataAbstraction::JRLEntry_gen;
using ztjrl::filter::buildFilterSets;
using ztjrl::filter::FilterSets;
using ztjrl::filter::matchesFilter;
using ztjrl::filter::validateFilter;

namespace
{

constexpr const char kEngineStep[] = "GetPageData";
constexpr const char kPageStep[] = "BuildPageInfo";

#define PAGE_LOG(level, step, ...) ZT_LOG2_AT(level, ::ztjrl::kDbusFile, step, __VA_ARGS__)

// Collects page starts into the caller's table, which holds JRL_PAGE_DATA_MAX_PAGES entries.
class PageTable
{
  public:
    PageTable(_JRLogPageData &block, uint32_t perPage) : block_(block), perPage_(perPage)
    {
        // Only the two counters are reset; the pageStartSeq slots keep what the caller passed in,
        // so just the first pageCount of them carry meaning.
        block_.totalEvents = 0;
        block_.pageCount = 0;
    }

    void countMatch(uint32_t seq)
    {
        // Counts matches past a full table too, so totalEvents can exceed what the recorded pages
        // cover.
        block_.totalEvents = block_.totalEvents + 1;
        if (!open_) {
            open_ = true;
            openSeq_ = seq;
        }
        // The modulo needs a non-zero perPage_, which GetPageData ensures before the walk. With 3
        // per page and matches at 20, 18, 15, 11, 9, 4, 2, pages close at 15 and 4 with starts 20
        // and 11; finish() then records the page starting at 2.
        if (block_.totalEvents % perPage_ == 0)
            closePage();
    }

    // Records a last, partial page.
    void finish()
    {
        // After an exact multiple of perPage_ no page is open, so no empty page is added.
        if (open_)
            closePage();
    }

  private:
    void closePage()
    {
        // Cleared before the capacity check, so the next match opens a new page even when this one
        // cannot be stored.
        open_ = false;
        const uint32_t n = block_.pageCount;
        if (n >= JRL_PAGE_DATA_MAX_PAGES) {
            // Limits the log to one line per walk, however many further pages close.
            if (!full_) {
                full_ = true;
                PAGE_LOG(1, kPageStep,
                         "page table full at %u pages, further pages are not recorded", n);
            }
            return;
        }
        block_.pageStartSeq[n] = openSeq_;
        block_.pageCount = n + 1;
    }

    _JRLogPageData &block_;
    uint32_t perPage_;
    // A separate flag rather than a sequence number of 0: sequence number 0 can start a page.
    bool open_ = false;
    bool full_ = false;
    uint32_t openSeq_ = 0;
};

bool walkPages(const _JRLogEventMutipleFilter &filter, const FilterSets &sets,
               _JRLogPageData &block)
{
    PAGE_LOG(4, kPageStep, "Entry");
    // The range is read through its guarded entry: an exception there is that entry's line and
    // an unreadable range, not an exception of the walk.
    ztjrl::query::WalkWindow window;
    // Runs before the PageTable exists, so a refused start or unreadable range leaves the caller's
    // block untouched.
    if (!ztjrl::query::planWalk(filter.startSeq, filter.reqCount, window, kPageStep,
                                Get_Start_End_Seq_Number_DC))
        return false;
    PageTable table(block, filter.eventCountPerPage);
    PAGE_LOG(4, kPageStep, "reqcount=%u, tlvSkip=%u", window.wanted, 0u);
    // The loop below reads before it tests its bound, so a walk that wants nothing must be kept
    // out here. Matches are not counted off against wanted: the walk goes on to the oldest number.
    if (window.wanted != 0) {
        JRLEntry_gen entry;
        for (uint32_t cur = window.start;; --cur) {
            if (getJRLEntry(generic_helper::makeKey(cur), entry) == 0 &&
                matchesFilter(entry, filter, sets))
                table.countMatch(entry.seqNumber());
            // Tested after the read so that first itself is visited, and before the decrement so
            // that cur cannot wrap below 0.
            if (cur == window.first || cur == 0)
                break;
        }
    }
    // An exception skips this step: the block then keeps the totals and full pages gathered so
    // far, while the caller sees a failure.
    table.finish();
    PAGE_LOG(4, kPageStep, "Exit");
    return true;
}

// BuildPageInfo: the walk, with every standard exception ending it as a failure.
bool BuildPageInfo(const _JRLogEventMutipleFilter &filter, const FilterSets &sets,
                   _JRLogPageData &block)
{
    try {
        // The handlers run from derived to base; std::exception must stay last or it would take
        // over the more specific log lines.
        return walkPages(filter, sets, block);
    } catch (const std::bad_alloc &e) {
        PAGE_LOG(1, kPageStep, "std::bad_alloc: %s", e.what());
    } catch (const std::invalid_argument &e) {
        PAGE_LOG(1, kPageStep, "std::invalid_argument: %s", e.what());
    } catch (const std::out_of_range &e) {
        PAGE_LOG(1, kPageStep, "std::out_of_range: %s", e.what());
    } catch (const std::runtime_error &e) {
        PAGE_LOG(1, kPageStep, "std::runtime_error: %s", e.what());
    } catch (const std::exception &e) {
        PAGE_LOG(1, kPageStep, "std::standard_error: %s", e.what());
    }
    return false;
}

} // namespace

namespace JRLWrapers
{

template <>
int GetPageData<_JRLogEventMutipleFilter, _JRLogPageData>(const _JRLogEventMutipleFilter *filter,
                                                          _JRLogPageData *pageData)
{
    PAGE_LOG(4, kEngineStep, "Entry");
    if (filter == nullptr || pageData == nullptr) {
        PAGE_LOG(1, kEngineStep, "Invalid input pointers");
        return -1;
    }
    // Comes before validateFilter, so a zero page size decides the status even when the filter is
    // invalid too.
    if (filter->eventCountPerPage == 0) {
        PAGE_LOG(1, kEngineStep, "Invalid page count! eventCountPerPage=%u", 0u);
        return JRL_STATUS_INVALID_PAGE_COUNT;
    }
    if (const int32_t st = validateFilter(filter); st != 0) {
        PAGE_LOG(1, kEngineStep, "Invalid filter");
        return st;
    }
    const FilterSets sets = buildFilterSets(*filter);
    if (!BuildPageInfo(*filter, sets, *pageData)) {
        PAGE_LOG(1, kEngineStep, "BuildPageInfo failed");
        return -1;
    }
    PAGE_LOG(4, kEngineStep, "Exit");
    return 0;
}

} // namespace JRLWrapers
