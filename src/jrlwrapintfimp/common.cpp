// common.cpp - the interface layer's free function for blocks handed to callers.
#include "ztjrlwrap/toolkit.h"

#include "zt_support.h"

extern "C" {

// Every list, record, page table, job-log and SEL buffer comes from the C heap or SMAllocMem;
// SMFreeMem releases both.
void ZTJRLWRAPIntfFreeGeneric(void *pBuf)
{
    SMFreeMem(pBuf);
}

void ZTJRLWRAPFreeGeneric(void *pBuf)
{
    ZTJRLWRAPIntfFreeGeneric(pBuf);
}

} // extern "C"
