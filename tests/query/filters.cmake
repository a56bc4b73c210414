# Filtered, skip-counted and paged queries and configuration results (included from
# CMakeLists.txt).
add_library(ztjrl_filter_layout_c OBJECT filter_layout.c)
target_include_directories(ztjrl_filter_layout_c PRIVATE ${PROJECT_SOURCE_DIR}/include)
set_target_properties(ztjrl_filter_layout_c PROPERTIES C_STANDARD 11 C_EXTENSIONS OFF)
target_compile_options(ztjrl_filter_layout_c PRIVATE -Wall -Wextra -Werror -pedantic)

zt_add_gtest(filters_keyword_test SOURCES keyword_searcher_test.cpp INTERNAL)
zt_add_gtest(filters_access_test SOURCES filter_access_test.cpp INTERNAL LABELS concurrency
             ENV TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/tsan.supp)
zt_add_gtest(filters_listing_test SOURCES filter_listing_test.cpp)
zt_add_gtest(filters_direct_records_test
             SOURCES direct_records_test.cpp $<TARGET_OBJECTS:ztjrl_filter_layout_c>)
zt_add_gtest(filters_skip_test SOURCES skip_listing_test.cpp)
zt_add_gtest(filters_page_test SOURCES page_data_test.cpp)
zt_add_gtest(filters_config_results_test SOURCES config_results_test.cpp)

# The reference model of the query rules: over the memory cache, and over the SQLite store with
# its indexes. ZTJRL_MODEL_QUERIES=100000 makes a long run of it.
zt_add_gtest(filters_query_model_test SOURCES query_model_test.cpp)
add_test(NAME filters_query_model_test_file_store COMMAND filters_query_model_test)
set_tests_properties(filters_query_model_test_file_store PROPERTIES TIMEOUT 300
                     ENVIRONMENT "ZTJRL_STORE=${CMAKE_CURRENT_BINARY_DIR}/query_model_test.db")
# The same over a store whose trigram index is written in batches of 7 entries, so that the logs
# of the model (up to 60 entries) have entries both in the index and above its mark.
add_test(NAME filters_query_model_test_file_store_text_batches COMMAND filters_query_model_test)
set_tests_properties(filters_query_model_test_file_store_text_batches PROPERTIES TIMEOUT 300
                     ENVIRONMENT "ZTJRL_STORE=${CMAKE_CURRENT_BINARY_DIR}/query_model_test_batches.db;ZTJRL_STORE_TEXT_BATCH=7")
