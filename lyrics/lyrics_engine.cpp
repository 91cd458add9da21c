// Filled in shortly.
namespace tolvo {}
