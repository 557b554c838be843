#include "quill/context/context.hpp"

#include <gtest/gtest.h>

TEST(Context, ProductName) { EXPECT_EQ(quill::context::product_name(), "Quillorbit"); }
