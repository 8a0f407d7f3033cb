// Function objects of the engine's containers: the binary-predicate base and
// the ordering predicate Less.
#ifndef HWR_SRC_BASE_COMMON_FUNCTIONAL_H
#define HWR_SRC_BASE_COMMON_FUNCTIONAL_H

namespace varnel {

// Names the argument and result types of a two-argument function object.
template <class Arg1, class Arg2, class ResultType>
struct BinaryFunction {
  using first_argument_type = Arg1;
  using second_argument_type = Arg2;
  using result_type = ResultType;
};

// a < b with the key type's own operator.
template <class K>
struct Less : BinaryFunction<K, K, bool> {
  bool operator()(const K& a, const K& b) const { return a < b; }
};

}  // namespace varnel

#endif  // HWR_SRC_BASE_COMMON_FUNCTIONAL_H
