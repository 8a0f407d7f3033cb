/*
 * Makes random models, writes them in the binary model format and computes in two ways what the
 * network should return for them. Both forward functions start from Normalised and send one Net
 * through the layer records; each layer reads the values in it and replaces them. They also walk a
 * single weight array, moving on by LayerWeightCount after each layer, so that count, the order in
 * which the layers read their weights and the number of weights RandomModel draws have to agree.
 * ReferenceForward works in double for accuracy, while PlainForward works in float and follows a
 * fixed order of operations. CloseToPlain compares a result with the latter.
 */
#include "hwr/src/dnn/tests/dnn_test_support.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace varnel::dnn::testing {
namespace {

// Copies the bytes as they lie in memory, so numbers and whole layer records are written in the
// byte order of the machine running the test.
void PutBytes(std::string* out, const void* p, size_t n) {
  out->append(static_cast<const char*>(p), n);
}

// Writes a 32-bit count and then the elements, so 3 values take 16 bytes as float and 28 as
// double.
void PutElements(std::string* out, const std::vector<double>& v, bool use_double) {
  PutU32(out, static_cast<uint32_t>(v.size()));
  for (double x : v) {
    if (use_double) {
      PutBytes(out, &x, sizeof(x));
    } else {
      PutF32(out, static_cast<float>(x));
    }
  }
}

// Weights and normalisation as the runtime holds them.
std::vector<float> AsFloat(const std::vector<double>& v) {
  // Narrows the values of double models as well, so the double reference starts from the same
  // rounded weights and differs only in its arithmetic.
  return std::vector<float>(v.begin(), v.end());
}

template <class T>
struct Net {
  // The values between two layers. Step t of sequence s starts at (s * d1 + t) * width; d0 and d1
  // stay fixed while layers change the width.
  size_t d0, d1;
  size_t width;
  std::vector<T> x;  // {d0, d1, width}
};

// ---- double-precision reference -------------------------------------------

double Sig(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// Runs both directions step by step. Each has its own block of weights: g biases, g * h recurrent
// weights, g * in input weights and 3 * h peephole weights, with the gates in the order input,
// forget, cell input, output. For 5 inputs and width 8, h is 4 and g is 16, so a block holds 16 +
// 64 + 80 + 12 = 172 values.
void RefBlstm(Net<double>* net, size_t out_size, const float* w, const std::vector<int>& lengths) {
  const size_t in = net->width;
  const size_t h = out_size / 2;
  const size_t g = 4 * h;
  // Starts at zero, and only steps within a length are written, so padding stays zero. With an odd
  // width the last column also stays zero, since two halves of 3 fill 6 of 7.
  std::vector<double> y(net->d0 * net->d1 * out_size, 0.0);
  for (size_t dir = 0; dir < 2; ++dir) {
    const float* b = w + dir * (g + g * h + g * in + 3 * h);
    const float* u = b + g;
    const float* wi = u + g * h;
    const float* p = wi + g * in;
    for (size_t s = 0; s < net->d0; ++s) {
      const int len = lengths[s];
      std::vector<double> hprev(h, 0.0), cprev(h, 0.0);
      for (int i = 0; i < len; ++i) {
        // The backward direction starts at the last valid step, not at the end of the buffer: a
        // length of 4 gives 3, 2, 1, 0.
        const size_t t = dir == 0 ? i : len - 1 - i;
        const double* x = net->x.data() + (s * net->d1 + t) * in;
        std::vector<double> a(g);
        for (size_t j = 0; j < g; ++j) {
          double sum = b[j];
          for (size_t k = 0; k < h; ++k) sum += double(u[j * h + k]) * hprev[k];
          for (size_t k = 0; k < in; ++k) sum += double(wi[j * in + k]) * x[k];
          a[j] = sum;
        }
        std::vector<double> hn(h), cn(h);
        for (size_t k = 0; k < h; ++k) {
          const double ig = Sig(a[k] + p[k] * cprev[k]);
          const double fg = Sig(a[h + k] + p[h + k] * cprev[k]);
          const double cc = std::tanh(a[2 * h + k]);
          cn[k] = fg * cprev[k] + ig * cc;
          // The output gate looks at the new cell state, while the input and forget gates look at
          // the previous one, so it has to come after cn.
          const double og = Sig(a[3 * h + k] + p[2 * h + k] * cn[k]);
          hn[k] = og * std::tanh(cn[k]);
          y[(s * net->d1 + t) * out_size + dir * h + k] = hn[k];
        }
        hprev = hn;
        cprev = cn;
      }
    }
  }
  // The input is replaced only now because both directions read it.
  net->x = std::move(y);
  net->width = out_size;
}

// The weights hold one row of inputs per output, followed by all the biases, whereas a BLSTM block
// has its biases first. With 2 inputs and 3 outputs the biases are at 6 to 8.
void RefFeedForward(Net<double>* net, size_t out_size, const float* w,
                    const std::vector<int>& lengths) {
  const size_t in = net->width;
  std::vector<double> y(net->d0 * net->d1 * out_size, 0.0);
  for (size_t s = 0; s < net->d0; ++s) {
    for (int t = 0; t < lengths[s]; ++t) {
      const double* x = net->x.data() + (s * net->d1 + t) * in;
      for (size_t j = 0; j < out_size; ++j) {
        double sum = w[in * out_size + j];
        for (size_t k = 0; k < in; ++k) sum += double(w[j * in + k]) * x[k];
        y[(s * net->d1 + t) * out_size + j] = sum;
      }
    }
  }
  net->x = std::move(y);
  net->width = out_size;
}

// Keeps the width and uses no weights. Any type other than softmax and soft-ReLU is computed as
// tanh.
void RefActivation(Net<double>* net, uint32_t type, const std::vector<int>& lengths) {
  const size_t n = net->width;
  std::vector<double> y(net->x.size(), 0.0);
  for (size_t s = 0; s < net->d0; ++s) {
    for (int t = 0; t < lengths[s]; ++t) {
      const double* x = net->x.data() + (s * net->d1 + t) * n;
      double* out = y.data() + (s * net->d1 + t) * n;
      if (type == kDnnLayerSoftmax) {
        // Subtracting the maximum makes the largest exponent 0, so exp cannot overflow and the sum
        // is at least 1.
        double m = x[0];
        for (size_t k = 1; k < n; ++k) m = std::max(m, x[k]);
        double sum = 0.0;
        for (size_t k = 0; k < n; ++k) sum += std::exp(x[k] - m);
        for (size_t k = 0; k < n; ++k) out[k] = std::exp(x[k] - m) / sum;
      } else if (type == kDnnLayerSoftrelu) {
        // Equals log(1 + exp(2x)), about 0.693 at x = 0; log1p keeps the small results that adding
        // 1 first would round away.
        for (size_t k = 0; k < n; ++k) out[k] = std::log1p(std::exp(2.0 * x[k]));
      } else {
        for (size_t k = 0; k < n; ++k) out[k] = std::tanh(x[k]);
      }
    }
  }
  net->x = std::move(y);
}

// ---- single precision in the runtime's operation order ----------------------

float FSig(float x) { return 0.5f * (std::tanh(0.5f * x) + 1.0f); }

// The block product: y[j] += fma chain over k from 0.
void BlockProduct(const float* src, size_t n, const float* w, size_t cols, float* y) {
  // Each chain starts from zero and is added to y at the end, not continued from y, which would
  // round differently. With one input equal to 1 the same loop adds a column of biases.
  for (size_t j = 0; j < cols; ++j) {
    float acc = 0.0f;
    for (size_t k = 0; k < n; ++k) acc = std::fma(src[k], w[j * n + k], acc);
    y[j] = y[j] + acc;
  }
}

// Uses the same weight blocks as RefBlstm, but reads the previous output back from y and keeps the
// cell states of every step.
void PlainBlstm(Net<float>* net, size_t out_size, const float* w, const std::vector<int>& lengths) {
  const size_t in = net->width;
  const size_t h = out_size / 2;
  const size_t g = 4 * h;
  const float one = 1.0f;
  std::vector<float> y(net->d0 * net->d1 * out_size, 0.0f);
  // Both directions and all sequences reuse this buffer without clearing it. That works because a
  // step reads only the neighbour that its own direction has just written, or zeros at the start.
  std::vector<float> cells(net->d1 * h);
  for (size_t s = 0; s < net->d0; ++s) {
    const int len = lengths[s];
    for (size_t dir = 0; dir < 2; ++dir) {
      const float* b = w + dir * (g + g * h + g * in + 3 * h);
      const float* u = b + g;
      const float* wi = u + g * h;
      const float* p = wi + g * in;
      for (int i = 0; i < len; ++i) {
        const int t = dir == 0 ? i : len - 1 - i;
        // The step computed just before this one: on the left going forward, on the right going
        // backward.
        const int q = dir == 0 ? t - 1 : t + 1;
        std::vector<float> a(g, 0.0f), z(g, 0.0f);
        // Biases, recurrent part and input part are added in this order; float addition depends on
        // order, so swapping the calls would change the last bits.
        BlockProduct(&one, 1, b, g, a.data());
        // At the first step q is -1 or len, which lies outside the sequence, so there is no
        // earlier output to read.
        if (i > 0)
          BlockProduct(y.data() + (s * net->d1 + q) * out_size + dir * h, h, u, g, a.data());
        BlockProduct(net->x.data() + (s * net->d1 + t) * in, in, wi, g, a.data());
        const std::vector<float> zero(h, 0.0f);
        // The same first step takes zeros as its previous cell state, whatever an earlier
        // direction or sequence left in the buffer.
        const float* cp = (q >= 0 && q < len) ? cells.data() + q * h : zero.data();
        float* c = cells.data() + t * h;
        for (size_t k = 0; k < h; ++k) {
          a[k] = std::fma(cp[k], p[k], a[k]);
          z[k] = FSig(a[k]);
          a[h + k] = std::fma(cp[k], p[h + k], a[h + k]);
          z[h + k] = FSig(a[h + k]);
          z[2 * h + k] = std::tanh(a[2 * h + k]);
          // The forget product is rounded first and the new input is then added with one fused
          // step; the reverse order could round differently.
          c[k] = cp[k] * z[h + k];
          c[k] = std::fma(z[2 * h + k], z[k], c[k]);
          a[3 * h + k] = std::fma(c[k], p[2 * h + k], a[3 * h + k]);
          z[3 * h + k] = FSig(a[3 * h + k]);
          const float uo = std::tanh(c[k]);
          y[(s * net->d1 + t) * out_size + dir * h + k] = uo * z[3 * h + k];
        }
      }
    }
  }
  net->x = std::move(y);
  net->width = out_size;
}

void PlainFeedForward(Net<float>* net, size_t out_size, const float* w,
                      const std::vector<int>& lengths) {
  const size_t in = net->width;
  const float one = 1.0f;
  std::vector<float> y(net->d0 * net->d1 * out_size, 0.0f);
  for (size_t s = 0; s < net->d0; ++s) {
    for (int t = 0; t < lengths[s]; ++t) {
      float* row = y.data() + (s * net->d1 + t) * out_size;
      // The product comes before the biases here, the opposite of the BLSTM. The row starts at
      // zero, which both calls need because they add to it.
      BlockProduct(net->x.data() + (s * net->d1 + t) * in, in, w, out_size, row);
      BlockProduct(&one, 1, w + in * out_size, out_size, row);
    }
  }
  net->x = std::move(y);
  net->width = out_size;
}

void PlainActivation(Net<float>* net, uint32_t type, const std::vector<int>& lengths) {
  const size_t n = net->width;
  std::vector<float> y(net->x.size(), 0.0f);
  for (size_t s = 0; s < net->d0; ++s) {
    for (int t = 0; t < lengths[s]; ++t) {
      const float* x = net->x.data() + (s * net->d1 + t) * n;
      float* out = y.data() + (s * net->d1 + t) * n;
      if (type == kDnnLayerSoftmax) {
        float m = x[0];
        for (size_t k = 1; k < n; ++k) m = x[k] > m ? x[k] : m;
        double sum = 0.0;
        for (size_t k = 0; k < n; ++k) {
          const float d = x[k] - m;
          // Terms more than 70 below the maximum are left out of the sum. Written as a negation,
          // the test still lets a NaN in, so it shows in the result and is not lost.
          if (!(d < -70.0f)) sum += double(std::exp(d));
        }
        // The logarithm of the whole sum of exponentials, so each output needs one exp and no
        // division. Two inputs of 0 give a sum of 2, zz of about 0.693 and outputs of about 0.5.
        const float zz = float(double(m) + std::log(sum));
        for (size_t k = 0; k < n; ++k) {
          const float d = x[k] - zz;
          out[k] = d < -70.0f ? 0.0f : std::exp(d);
        }
      } else if (type == kDnnLayerSoftrelu) {
        for (size_t k = 0; k < n; ++k) {
          // Below -15 the result is constant, and exp(-30) vanishes when added to 1 in float, so
          // it is 0. Above 10 it is simply 2x, such as 24 for 12, which also keeps exp from
          // overflowing for large inputs.
          out[k] = x[k] < -15.0f  ? std::log(std::exp(-30.0f) + 1.0f)
                   : x[k] > 10.0f ? 2.0f * x[k]
                                  : std::log(std::exp(2.0f * x[k]) + 1.0f);
        }
      } else {
        for (size_t k = 0; k < n; ++k) out[k] = std::tanh(x[k]);
      }
    }
  }
  net->x = std::move(y);
}

template <class T>
Net<T> Normalised(const TestModel& desc, const std::vector<float>& input, size_t d0, size_t d1,
                  bool normalize) {
  // Copies the input, so the caller's vector can serve several runs.
  Net<T> net{d0, d1, desc.input_dim, std::vector<T>(input.begin(), input.end())};
  if (!normalize) return net;
  const std::vector<float> mean = AsFloat(desc.mean);
  const std::vector<float> scale = AsFloat(desc.scale);
  for (size_t i = 0; i < input.size(); ++i) {
    // Rows follow one another without gaps, so the remainder is the column: with 3 inputs, element
    // 7 belongs to column 1.
    const size_t k = i % desc.input_dim;
    // Computed in float even for the double reference and widened afterwards, so both start from
    // the same rounded input. A zero scale leaves the raw value, mean included.
    if (scale[k] != 0.0f) net.x[i] = T((input[i] - mean[k]) / scale[k]);
  }
  return net;
}

}  // namespace

DnnLayerRecord Record(uint32_t type, uint32_t output_size) {
  DnnLayerRecord r;
  r.type = type;
  r.output_size = output_size;
  return r;
}

// Must match the blocks the layer functions read. A BLSTM of width 8 on 5 inputs has 2 * 172 = 344
// weights, a feed-forward layer from 6 to 7 has 42 + 7 = 49, and activations have none.
uint64_t LayerWeightCount(const DnnLayerRecord& record, uint64_t input_size) {
  const uint64_t out = record.output_size;
  if (record.type == kDnnLayerBlstm) {
    const uint64_t h = out / 2;
    return 2 * (4 * h + 4 * h * h + 4 * h * input_size + 3 * h);
  }
  if (record.type == kDnnLayerFeedForward) return input_size * out + out;
  return 0;
}

// Each layer's output width is the next one's input width. With 5 inputs, BLSTM layers of 8 and 6
// and a feed-forward layer of 7, the total is 344 + 306 + 49 = 699.
uint64_t ModelWeightCount(const TestModel& desc) {
  uint64_t total = 0;
  uint64_t in = desc.input_dim;
  for (const DnnLayerRecord& r : desc.records) {
    total += LayerWeightCount(r, in);
    in = r.output_size;
  }
  return total;
}

void PutU32(std::string* out, uint32_t v) { PutBytes(out, &v, sizeof(v)); }
void PutF32(std::string* out, float v) { PutBytes(out, &v, sizeof(v)); }

// Writes the header, normalisation, layer list, labels and weights in that order. The layout
// changes only how the layer list is stored.
std::string WriteModel(const TestModel& desc) {
  std::string out;
  out.append("DNSIG100", 8);
  PutU32(&out, desc.layout);
  PutU32(&out, 0);
  char name[20] = {};
  // A type name set in the model replaces the usual one but not the element size, which still
  // follows use_double, so a test can make the two disagree.
  const std::string type_name = !desc.type_name.empty() ? desc.type_name
                                : desc.use_double       ? "double"
                                                        : "float";
  // Shorter names are padded with zeros; one of 20 or more characters is cut and has no
  // terminator.
  std::memcpy(name, type_name.data(), std::min(type_name.size(), sizeof(name)));
  PutBytes(&out, name, sizeof(name));
  PutElements(&out, desc.mean, desc.use_double);
  PutElements(&out, desc.scale, desc.use_double);
  PutU32(&out, desc.input_dim);
  if (desc.layout == 0) {
    const size_t n = desc.records.size();
    if (n < 2 || desc.records[n - 2].type != kDnnLayerFeedForward ||
        desc.records[n - 1].type != kDnnLayerSoftmax) {
      throw std::invalid_argument(
          "layout 0 holds BLSTM layers, a feed-forward and a softmax layer");
    }
    // Stores the number of BLSTM layers, their cells per direction and the class count. Widths 8,
    // 6, 7, 7 become 2, 4, 3, 7. The feed-forward width is not written, so it has to equal the
    // softmax width.
    PutU32(&out, static_cast<uint32_t>(n - 2));
    for (size_t i = 0; i + 2 < n; ++i) PutU32(&out, desc.records[i].output_size / 2);
    PutU32(&out, desc.records[n - 1].output_size);
  } else {
    PutU32(&out, static_cast<uint32_t>(desc.records.size()));
    // Each record is taken by value because layout 1 halves the BLSTM width in the copy, and the
    // model must stay as it is for the reference runs.
    for (DnnLayerRecord r : desc.records) {
      if (desc.layout == 1 && r.type == kDnnLayerBlstm) r.output_size /= 2;
      PutBytes(&out, &r, sizeof(r));
    }
  }
  PutU32(&out, static_cast<uint32_t>(desc.labels.size()));
  for (const std::u16string& label : desc.labels) {
    // The length counts 16-bit units, not bytes: a label of two units is stored as 2 followed by 4
    // bytes.
    PutU32(&out, static_cast<uint32_t>(label.size()));
    PutBytes(&out, label.data(), label.size() * 2);
  }
  PutElements(&out, desc.weights, desc.use_double);
  return out;
}

// Needs at least one record, as the last one sets the number of labels. The generator is used in a
// fixed order, mean and scale for each column and then the weights, so changing that order changes
// the model behind every seed.
TestModel RandomModel(std::mt19937& rng, uint32_t input_dim,
                      const std::vector<DnnLayerRecord>& records, uint32_t layout, bool use_double,
                      double weight_scale) {
  TestModel desc;
  desc.layout = layout;
  desc.use_double = use_double;
  desc.input_dim = input_dim;
  desc.records = records;
  std::uniform_real_distribution<double> w(-weight_scale, weight_scale);
  std::uniform_real_distribution<double> mean(-0.5, 0.5);
  // Never zero, so every column is normalised; a test of zero scales has to set them itself.
  std::uniform_real_distribution<double> scale(0.5, 2.0);
  for (uint32_t k = 0; k < input_dim; ++k) {
    desc.mean.push_back(mean(rng));
    desc.scale.push_back(scale(rng));
  }
  for (uint32_t c = 0; c < records.back().output_size; ++c) {
    std::u16string label(1, u'c');
    for (char digit : std::to_string(c)) label.push_back(static_cast<char16_t>(digit));
    desc.labels.push_back(label);
  }
  // Depends on input_dim and records, so both have to be set before this point.
  desc.weights.resize(ModelWeightCount(desc));
  for (double& x : desc.weights) x = w(rng);
  return desc;
}

std::vector<float> RandomInput(std::mt19937& rng, size_t count) {
  std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
  std::vector<float> v(count);
  for (float& x : v) x = dist(rng);
  return v;
}

std::vector<double> ReferenceForward(const TestModel& desc, const std::vector<float>& input,
                                     size_t d0, size_t d1, const std::vector<int>& lengths,
                                     bool normalize) {
  Net<double> net = Normalised<double>(desc, input, d0, d1, normalize);
  const std::vector<float> weights = AsFloat(desc.weights);
  const float* w = weights.data();
  // Steps beyond a length never reach the output.
  for (size_t s = 0; s < d0; ++s) {
    // A length of zero or less clears the whole sequence.
    for (size_t t = lengths[s] > 0 ? lengths[s] : 0; t < d1; ++t) {
      for (size_t k = 0; k < net.width; ++k) net.x[(s * d1 + t) * net.width + k] = 0.0;
    }
  }
  for (const DnnLayerRecord& r : desc.records) {
    // Counted before the layer runs, because the layer replaces net.width, which is the input
    // width here.
    const uint64_t count = LayerWeightCount(r, net.width);
    if (r.type == kDnnLayerBlstm) {
      RefBlstm(&net, r.output_size, w, lengths);
    } else if (r.type == kDnnLayerFeedForward) {
      RefFeedForward(&net, r.output_size, w, lengths);
    } else {
      RefActivation(&net, r.type, lengths);
    }
    w += count;
  }
  return net.x;
}

// Returns false at the first difference and describes it in where, which is left untouched when
// everything agrees.
bool CloseToPlain(const std::vector<float>& got, const std::vector<float>& plain,
                  std::string* where) {
  if (got.size() != plain.size()) {
    *where = "size " + std::to_string(got.size()) + " against " + std::to_string(plain.size());
    return false;
  }
  for (size_t i = 0; i < got.size(); ++i) {
    // Absolute up to a size of 1 and relative beyond it: an expected value of 100 allows 2e-3.
    const double tolerance = 2e-5 * std::max(1.0, std::abs(static_cast<double>(plain[i])));
    // Written as a negated comparison so that a NaN on either side counts as a difference.
    if (!(std::abs(static_cast<double>(got[i]) - plain[i]) <= tolerance)) {
      *where = "element " + std::to_string(i) + ": " + std::to_string(got[i]) + " against " +
               std::to_string(plain[i]);
      return false;
    }
  }
  return true;
}

std::vector<float> PlainForward(const TestModel& desc, const std::vector<float>& input, size_t d0,
                                size_t d1, const std::vector<int>& lengths, bool normalize) {
  // Padding is not cleared here: the layers never read steps beyond a length, and each writes into
  // a new buffer of zeros.
  Net<float> net = Normalised<float>(desc, input, d0, d1, normalize);
  const std::vector<float> weights = AsFloat(desc.weights);
  const float* w = weights.data();
  for (const DnnLayerRecord& r : desc.records) {
    const uint64_t count = LayerWeightCount(r, net.width);
    if (r.type == kDnnLayerBlstm) {
      PlainBlstm(&net, r.output_size, w, lengths);
    } else if (r.type == kDnnLayerFeedForward) {
      PlainFeedForward(&net, r.output_size, w, lengths);
    } else {
      PlainActivation(&net, r.type, lengths);
    }
    // Activations have a count of 0, so the pointer stays where the next weighted layer begins.
    w += count;
  }
  return net.x;
}

}  // namespace varnel::dnn::testing
