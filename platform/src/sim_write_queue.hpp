// sim_write_queue.hpp - new events of several writers committed together.
//
// The writers of one SQLite store meet in a shared memory segment named by a small file beside
// it, "<store>-queue". A writer that finds another writer's batch in progress leaves its event
// in a slot of the segment and waits; the leading writer takes every waiting event into its own
// transaction, commits them together and wakes their owners. A writer alone leads a batch of
// one.
#pragma once

#include "dataabstraction.hpp"

#include <pthread.h>
#include <sys/stat.h>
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

// What a batch needs from the store. Marks are kept per queue (queue is the queue's id), so
// that two queues of one store never read each other's.
struct BatchStore {
    // Stores the events, in order, in one transaction and returns each one's status (0:
    // stored). mark != 0 is recorded for queue in the same transaction (see lastMark). Throws
    // StoreUnavailable when nothing could be stored.
    std::function<std::vector<int>(const std::vector<const NewEvent *> &events, uint64_t queue,
                                   uint64_t mark)>
        write;
    // The mark of queue's last batch committed with one (0 when none was). Throws
    // StoreUnavailable when the store cannot be read.
    std::function<uint64_t(uint64_t queue)> lastMark;
};

class WriteQueue
{
  public:
    // The queue of the store at storePath (store: its stat), set up with the store's permission
    // bits when it is new. Only the store's owner sets a queue up; a queue file or segment that
    // is not a regular file of the store's owner, or is writable by more users than the store,
    // is not used. nullptr when there is no usable queue, and then writers write directly; the
    // reason is logged once per process and path when it is worth knowing.
    static std::shared_ptr<WriteQueue> open(const std::string &storePath, const struct stat &store);

    ~WriteQueue();
    WriteQueue(const WriteQueue &) = delete;
    WriteQueue &operator=(const WriteQueue &) = delete;

    // Stores event, in a batch of this thread's or of another writer's, and returns its status
    // as store.write would. Throws StoreUnavailable as store.write does.
    int submit(const NewEvent &event, const BatchStore &store);

    struct Shared;
    // The queue's mutex and the leadership in the segment, for white-box tests.
    pthread_mutex_t *queueMutexForTest() const;
    pthread_mutex_t *leadershipForTest() const;

  private:
    WriteQueue(std::string storePath, int shmid, Shared *shared)
        : storePath_(std::move(storePath)), shmid_(shmid), shared_(shared)
    {
    }

    std::string storePath_;
    int shmid_;
    Shared *shared_;
};

} // namespace ztsim
