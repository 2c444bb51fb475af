# Split loops over a thread pool: oneTBB.
list(REMOVE_ITEM ZORV_CORE_LIBRARIES TBB::tbb)
zorv_lazy_library(parallel
  SOURCES src/support/parallel_ranges.cpp
  LIBRARIES TBB::tbb)
