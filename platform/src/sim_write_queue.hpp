// sim_write_queue.hpp - new events of several writers committed together.
//
// The writers of one SQLite store meet in a small shared file beside it, "<store>-queue". A
// writer that finds another writer's batch in progress leaves its event in a slot of that file
// and waits; the leading writer takes every waiting event into its own transaction, commits
// them together and wakes their owners. A writer alone leads a batch of one.
#pragma once

#include "dataabstraction.hpp"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ztsim
{

// One event to be stored at the next sequence number.
struct NewEvent {
    uint16_t category = 0;
    uint16_t agentID = 0;
    uint16_t severity = 0;
    uint64_t timestamp = 0;
    std::string messageID;
    const DataAbstraction::PropertyMap *properties = nullptr; // never null when submitted
};

// What a batch needs from the store.
struct BatchStore {
    // Stores the events, in order, in one transaction and returns each one's status (0:
    // stored). mark != 0 is recorded in the same transaction (see lastMark). Throws
    // StoreUnavailable when nothing could be stored.
    std::function<std::vector<int>(const std::vector<const NewEvent *> &events, uint64_t mark)>
        write;
    // The mark of the last batch committed with one (0 when none was).
    std::function<uint64_t()> lastMark;
};

class WriteQueue
{
  public:
    // The queue of the store at storePath, created with the store's permission bits when it is
    // new; nullptr when it cannot be used (the directory is read-only, the file is not one of
    // ours), and then writers write directly.
    static std::shared_ptr<WriteQueue> open(const std::string &storePath, mode_t mode);

    ~WriteQueue();
    WriteQueue(const WriteQueue &) = delete;
    WriteQueue &operator=(const WriteQueue &) = delete;

    // Stores event, in a batch of this thread's or of another writer's, and returns its status
    // as store.write would. Throws StoreUnavailable as store.write does.
    int submit(const NewEvent &event, const BatchStore &store);

    struct Shared;

  private:
    WriteQueue(std::string storePath, int fd, Shared *shared)
        : storePath_(std::move(storePath)), fd_(fd), shared_(shared)
    {
    }

    std::string storePath_;
    int fd_;
    Shared *shared_;
};

} // namespace ztsim
