#include "quill/context/context.hpp"

#include <iostream>

int main() {
  std::cout << quill::context::product_name() << '\n';
  return 0;
}
