/*
 * Instantiates the name = value tokenizer here once, as the header's extern declaration expects.
 */
#include "recognition/html/simple_html_parser.h"

namespace shparser {

template class BasicSimpleHtmlParser<NameValuePairing>;

}  // namespace shparser
